/* Places the tool-name slot block at file offset 0x31FE (12798) of kivos:
   a section of its own right after .interp in the first, file-backed load
   segment, where the file offset equals the distance from
   __executable_start. The padding lies inside the section, so nothing else
   can move into the gap. */
SECTIONS
{
  __toolslots_base = .;
  .toolslots :
  {
    . += 0x31FE - (__toolslots_base - __executable_start);
    __toolslots_start = ABSOLUTE(.);
    KEEP(*(.toolslots))
    __toolslots_end = ABSOLUTE(.);
  }
}
INSERT AFTER .interp;

ASSERT(__toolslots_start - __executable_start == 0x31FE, "tool-name slots are not at offset 12798");
ASSERT(__toolslots_end - __toolslots_start == 39, "tool-name slot block is not 39 bytes");
