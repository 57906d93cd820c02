/* A first card: opens a COM port, asks the device for its ROM version, takes
 * a card in, lays out one line of text, prints it and hands the card out.
 *
 *   first_card [PORT]        PORT: the COM port number (default 1)
 *
 * Exits 0 when every call succeeded. */
#include <stdio.h>
#include <stdlib.h>

#include <QuarnDll.h>

#define TIMEOUT_MS 5000

static int failures = 0;

/* Prints a command's result; a result code counts as a failure. */
static void report(const char* call, int result, int status) {
    if (result == 0) {
        printf("%-18s ok, status %d\n", call, status);
    } else {
        printf("%-18s failed: 0x%X\n", call, (unsigned)result);
        ++failures;
    }
}

int main(int argc, char** argv) {
    int port = argc > 1 ? atoi(argv[1]) : 1;
    unsigned char rom[510];
    int status = 0;
    int length;

    printf("QuarnDll %s\n", QUARN_VERSION_STRING);
    /* 8 data bits, 1 stop bit, even parity, 9600 bit/s. */
    if (OpenCom(port, 8, 0, 2, 9600) != 0) {
        printf("OpenCom(%d) failed\n", port);
        return 1;
    }
    report("ReSet", ReSet(&status, TIMEOUT_MS), status);

    length = RequestROMStatus(rom, &status, TIMEOUT_MS);
    if (length >= 0 && length < 0x9000) {
        printf("%-18s \"%.*s\"\n", "RequestROMStatus", length, (const char*)rom);
    } else {
        report("RequestROMStatus", length, status);
    }

    report("CardFrontSide", CardFrontSide(&status, TIMEOUT_MS), status);
    report("SettingPrintChar", SettingPrintChar(0, 40, 60, "HELLO CARD", &status, TIMEOUT_MS), status);
    report("PrintDischarge", PrintDischarge(0, &status, TIMEOUT_MS), status);
    CloseCom(port);

    printf("%s\n", failures == 0 ? "done" : "some calls failed");
    return failures == 0 ? 0 : 1;
}
