/*
 * QuarnDll: drive a card printer/encoder on a serial (COM) port.
 *
 * Every call turns into one command frame and one acknowledged exchange on
 * the line. Open the port with OpenCom, issue commands, close it with
 * CloseCom. Calls block on the caller's thread and must not overlap.
 *
 * Results: 0 for a successful command, the number of data bytes for a query
 * (the payload length for SendCommand), otherwise a QUARN_* result code;
 * every result code is 0x9000 or more. Output arguments (status, reply data)
 * are written only on success.
 */
#ifndef QUARNDLL_H
#define QUARNDLL_H

/* The library's version; quarnctl --version and the DLL's version resource
 * report the same. */
#define QUARN_VERSION_MAJOR 1
#define QUARN_VERSION_MINOR 1
#define QUARN_VERSION_PATCH 0
#define QUARN_VERSION_STRING "1.1.0"

/* 32-bit Windows: stdcall. 64-bit Windows and Linux have one convention,
 * the platform's own. */
#if defined(_WIN32) && !defined(_WIN64)
#define QUARN_CALL __stdcall
#else
#define QUARN_CALL
#endif

#if defined(_WIN32) && !defined(QUARN_BUILDING_LIBRARY) && !defined(QUARN_STATIC)
#define QUARN_API __declspec(dllimport)
#else
#define QUARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define QUARN_LINK_DONE 0x9000           /* acknowledged; the reply carried no data */
#define QUARN_LINK_ERR_PORT 0x9080       /* port not open or not usable, or a write failed */
#define QUARN_LINK_ERR_TIMEOUT 0x9081    /* no answer from the device within the timeout */
#define QUARN_LINK_ERR_RETRY 0x9082      /* five NAKs for the frame, or five corrupt replies in a row */
#define QUARN_LINK_ERR_DLE 0x9083        /* the device answered DLE */
#define QUARN_CMD_ERR_REPLY 0x9084       /* reply shorter than 2 bytes or without the command's echo */
#define QUARN_CMD_ERR_DIRECTION 0x9085   /* print direction outside 0 to 3 */
#define QUARN_CMD_ERR_X 0x9086           /* first coordinate out of range */
#define QUARN_CMD_ERR_Y 0x9087           /* second coordinate out of range */
#define QUARN_CMD_ERR_IMAGE_NO 0x9088    /* stored-image number outside 0 to 1999 */
#define QUARN_CMD_ERR_PARAM1 0x9089      /* first 0/1 flag out of range */
#define QUARN_CMD_ERR_PARAM2 0x908A      /* second 0/1 flag out of range */
#define QUARN_CMD_ERR_PARAM3 0x908B      /* third 0/1 flag out of range */
#define QUARN_CMD_ERR_CHAR_KIND 0x908C   /* external-character kind not 0 or 1 */
#define QUARN_CMD_ERR_CHAR_CODE 0x908D   /* external-character code outside 0 to 15 */
#define QUARN_CMD_ERR_TRACK 0x908E       /* track selection outside 1 to 7 */
#define QUARN_CMD_ERR_LED_PATTERN 0x908F /* LED/buzzer pattern not exactly 3 characters */
#define QUARN_CMD_ERR_LENGTH 0x9090      /* a length is negative or exceeds what one frame carries */

/* Port: 0 to 2 overlapped mode, 3 to 10 plain mode. 0 on success, -1 otherwise. */
QUARN_API int QUARN_CALL OpenCom(int portNumber, int byteSize, int stopBits, int parity, unsigned int baudRate);
/* 0, or the open port's number when portNumber names another port. */
QUARN_API int QUARN_CALL CloseCom(int portNumber);

/* Link. A null data or frame with a positive length, or a frameLength of 0 or
 * less, gives QUARN_CMD_ERR_LENGTH at once; nothing is sent. */
QUARN_API int QUARN_CALL XorCheck(const unsigned char* data, int length);
/* reply must hold 510 bytes. */
QUARN_API int QUARN_CALL SendCommand(const unsigned char* frame, int frameLength, int timeout, unsigned char* reply);

/*
 * Device commands. Each ends with status (written only on success with the
 * reply's status byte, a signed byte widened: 0x85 gives -123) and timeout
 * (milliseconds for the exchange). 0 on success, otherwise a result code:
 * an argument error (nothing is sent), a QUARN_LINK_* code of the exchange,
 * or QUARN_CMD_ERR_REPLY. A null status (or replyData) is not written; a null
 * byte pointer with a positive length gives QUARN_CMD_ERR_LENGTH, a null text
 * counts as empty.
 */

/* Fixed-frame commands. Flags must be 0 or 1 (QUARN_CMD_ERR_PARAM1..3), except
 * ClrBtnEnableOrDisable's; ledPattern must hold exactly 3 bytes; the settings
 * send the low byte of each argument. */
QUARN_API int QUARN_CALL ReSet(int* status, int timeout);
QUARN_API int QUARN_CALL ClrPrtExpBuf(int* status, int timeout);
QUARN_API int QUARN_CALL ClrBuf(int* status, int timeout);
QUARN_API int QUARN_CALL ErasePrintDischarge310(int flag1, int flag2, int flag3, int* status, int timeout);
QUARN_API int QUARN_CALL ErasePrintDischarge300(int flag, int* status, int timeout);
QUARN_API int QUARN_CALL PrintDischarge(int flag, int* status, int timeout);
QUARN_API int QUARN_CALL EraseDischarge(int flag, int* status, int timeout);
QUARN_API int QUARN_CALL DischargeCard(int flag, int* status, int timeout);
QUARN_API int QUARN_CALL CardFrontSide(int* status, int timeout);
QUARN_API int QUARN_CALL CardRearSide(int* status, int timeout);
QUARN_API int QUARN_CALL CancelInsertion(int* status, int timeout);
QUARN_API int QUARN_CALL CancelRemoval(int* status, int timeout);
QUARN_API int QUARN_CALL LEDBuzzerControl(const char* ledPattern, int* status, int timeout);
QUARN_API int QUARN_CALL ClrBtnEnableOrDisable(int flag, int* status, int timeout);
QUARN_API int QUARN_CALL Cleaning(int* status, int timeout);
QUARN_API int QUARN_CALL CommunicationSetting(int setting1, int setting2, int* status, int timeout);
QUARN_API int QUARN_CALL VariousSetting(int setting1, int setting2, int* status, int timeout);

/* Data queries: the number of data bytes written to replyData (508 at most, 6 for
 * RequestStatus); replyData and status are written only on success. Read sends
 * the low byte of commandCode and raises a timeout below 500 ms to 500. */
QUARN_API int QUARN_CALL Read(int commandCode, unsigned char* replyData, int* status, int timeout);
QUARN_API int QUARN_CALL RequestStatus(unsigned char* replyData, int* status, int timeout);
QUARN_API int QUARN_CALL RequestROMStatus(unsigned char* replyData, int* status, int timeout);
QUARN_API int QUARN_CALL RequestTransportCount(unsigned char* replyData, int* status, int timeout);
QUARN_API int QUARN_CALL RequestPrintCount(unsigned char* replyData, int* status, int timeout);

/* Magnetic tracks: the low byte of commandCode is sent and expected as the echo.
 * dataLength 0 to 72 (else QUARN_CMD_ERR_LENGTH); trackSelection 1 to 7. */
QUARN_API int QUARN_CALL SettingTrackBuf(int commandCode, const unsigned char* trackData, int dataLength, int* status,
                                         int timeout);
QUARN_API int QUARN_CALL WriteTrack(int commandCode, int trackSelection, int* status, int timeout);

/* Print layout. direction 0 to 3; x, y bounded by direction (0/2: 320 x 480, 1/3: 480 x 320);
 * imageNumber 0 to 1999. A text longer than one frame carries (1014 to 1018 bytes, by the
 * digits of x and y) gives QUARN_CMD_ERR_LENGTH. */
QUARN_API int QUARN_CALL SettingPrintChar(int direction, int x, int y, const char* text, int* status, int timeout);
QUARN_API int QUARN_CALL SettingInterImage(int direction, int x, int y, int imageNumber, int* status, int timeout);

/* External characters (kind 0 or 1, code 0 to 15, pattern 0 to 1024 bytes) and bar data
 * (83 bytes in all); a negative or longer length gives QUARN_CMD_ERR_LENGTH. */
QUARN_API int QUARN_CALL SettingTwoByteExtnChar(int charKind, int charCode, const unsigned char* pattern,
                                                int patternLength, int* status, int timeout);
QUARN_API int QUARN_CALL SettingSingleByteExtnChar(int charKind, int charCode, const unsigned char* pattern,
                                                   int patternLength, int* status, int timeout);
QUARN_API int QUARN_CALL SettingBarData(const unsigned char* firstPart, int firstLength,
                                        const unsigned char* secondPart, int secondLength, int* status, int timeout);

/* External images. lineData: exactly 80 bytes; secondNumber is sent only when 0 or more.
 * Expand: x 0 to 479, y at most 39 (sent only when above 0), the low byte of option, and
 * dataLength bytes of data (up to 1041 minus the digits of x, and of y plus 1 when y is
 * sent; else QUARN_CMD_ERR_LENGTH). */
QUARN_API int QUARN_CALL SettingExternalImage(int firstNumber, int secondNumber, const unsigned char* lineData,
                                              int* status, int timeout);
QUARN_API int QUARN_CALL SettingExternalImageExpand(int x, int y, int option, int dataLength, const unsigned char* data,
                                                    int* status, int timeout);
/* Writes 2 * length hexadecimal characters (no terminator) and returns 2 * length;
 * QUARN_CMD_ERR_LENGTH for a null data with a positive length. */
QUARN_API int QUARN_CALL BCDToString(const unsigned char* data, int length, char* out);
/* Sends the file "d:/45.bmp" as image lines of 40 file bytes each, numbered from 0 (a short
 * last line is zero-filled); 0 when the file closed cleanly, -1 when it could not be opened
 * or is no regular file of at most 400000 bytes (nothing is sent) or closing failed. A
 * failed line does not stop the transfer. */
QUARN_API int QUARN_CALL PImg(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARNDLL_H */
