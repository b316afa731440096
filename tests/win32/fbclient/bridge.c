/* fbclient.dll for Windows programs under 32-bit Wine, a test fixture only:
 * it hands out the master interface of the system's i386 Firebird client
 * library, linked at load time as a real fbclient.dll is. The programs reach
 * the server through the same interfaces they use on Windows: on i386 the
 * interface methods are called alike by Windows and Linux code, so nothing
 * needs translating. */

#include <windef.h>

void* fb_get_master_interface(void);

void* WINAPI bridge_get_master_interface(void) {
    return fb_get_master_interface();
}
