// This unit declares the file manager's boxes for drives a mount engine
// serves: DOS's critical-error question, the password question, and the
// report of a drive that could not be mounted. Start-up: InstallDriveBoxes.
#pragma once

// Installs the boxes as the DOS services' critical-error, password and wait
// hooks (the clock rows go on while a call on a remote drive waits).
void InstallDriveBoxes();
// After a change of directory: when a drive could not be mounted, shows
// DOS's invalid-drive message and the engine's reason in a box.
void ReportDriveProblem();
