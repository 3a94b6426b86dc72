/* peim_data on whole pages of its own, after the other writable data. */
SECTIONS
{
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  peim_data : { KEEP(*(peim_data)) }
  . = ALIGN(CONSTANT(MAXPAGESIZE));
}
INSERT AFTER .data;
