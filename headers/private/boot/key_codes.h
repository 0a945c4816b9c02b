#ifndef KELVO_BOOT_KEY_CODES_H
#define KELVO_BOOT_KEY_CODES_H

// Key codes returned by console_wait_for_key(): characters as themselves,
// cursor and paging keys as these codes.

#define KEY_CURSOR_UP 0x40000000
#define KEY_CURSOR_DOWN 0x40000001
#define KEY_CURSOR_LEFT 0x40000002
#define KEY_CURSOR_RIGHT 0x40000003
#define KEY_PAGE_UP 0x40000004
#define KEY_PAGE_DOWN 0x40000005
#define KEY_HOME 0x40000006
#define KEY_END 0x40000007

#define KEY_ESCAPE 0x1b
#define KEY_ENTER 0x0d
#define KEY_BACKSPACE 0x08
#define KEY_TAB 0x09
#define KEY_SPACE 0x20

#endif
