/* Calls the library through its installed header and library: results
 * that need no device, and a command without an open port. */
#include <stdio.h>
#include <string.h>

#include <QuarnDll.h>

static int failures = 0;

static void expect(int got, int want, const char* what) {
    if (got != want) {
        printf("%s: got %d (0x%X), want %d (0x%X)\n", what, got, (unsigned)got, want, (unsigned)want);
        ++failures;
    }
}

int main(void) {
    const unsigned char body[] = {0x41, 0x31, 0x2C, 0x03};
    const unsigned char bcd[] = {0x00, 0x1F, 0xA5, 0xFF};
    char text[9] = {0};
    int status = 77;

    expect(XorCheck(body, 4) & 0xFF, 0x5F, "XorCheck");
    expect(BCDToString(bcd, 4, text), 8, "BCDToString");
    expect(strcmp(text, "001FA5FF"), 0, "BCDToString text");
    expect(OpenCom(11, 8, 0, 2, 9600), -1, "OpenCom(11)");
    expect(CardFrontSide(&status, 100), QUARN_LINK_ERR_PORT, "CardFrontSide without a port");
    expect(status, 77, "status after a failure");
    expect(SettingPrintChar(4, 0, 0, "x", &status, 100), QUARN_CMD_ERR_DIRECTION, "SettingPrintChar direction 4");
    if (failures == 0) printf("consumer: ok\n");
    return failures == 0 ? 0 : 1;
}
