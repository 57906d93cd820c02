// Declarations of every QuarnDll export, and the library's result codes.
//
// The exports use the stdcall convention on 32-bit Windows (the platform's
// one convention on 64-bit Windows). LibraryLoader picks the library of the
// process's bitness before the first call.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Quarn
{
    /// <summary>Result codes of QuarnDll; every one is 0x9000 or more.</summary>
    public enum ResultCode
    {
        LINK_DONE = 0x9000,
        LINK_ERR_PORT = 0x9080,
        LINK_ERR_TIMEOUT = 0x9081,
        LINK_ERR_RETRY = 0x9082,
        LINK_ERR_DLE = 0x9083,
        CMD_ERR_REPLY = 0x9084,
        CMD_ERR_DIRECTION = 0x9085,
        CMD_ERR_X = 0x9086,
        CMD_ERR_Y = 0x9087,
        CMD_ERR_IMAGE_NO = 0x9088,
        CMD_ERR_PARAM1 = 0x9089,
        CMD_ERR_PARAM2 = 0x908A,
        CMD_ERR_PARAM3 = 0x908B,
        CMD_ERR_CHAR_KIND = 0x908C,
        CMD_ERR_CHAR_CODE = 0x908D,
        CMD_ERR_TRACK = 0x908E,
        CMD_ERR_LED_PATTERN = 0x908F,
        CMD_ERR_LENGTH = 0x9090,
    }

    public static class ResultCodes
    {
        public const int First = 0x9000;

        /// <summary>True for a library result, false for a data count or the 0 of success.</summary>
        public static bool IsResultCode(int value) { return value >= First; }

        /// <summary>"LINK_ERR_TIMEOUT" for 0x9081; the value in hexadecimal for an unknown one.</summary>
        public static string Name(int code)
        {
            return Enum.IsDefined(typeof(ResultCode), code) ? ((ResultCode)code).ToString() : "0x" + code.ToString("X4");
        }

        public static string Message(int code)
        {
            switch ((ResultCode)code)
            {
                case ResultCode.LINK_DONE: return "the device acknowledged the frame and its reply carried no data";
                case ResultCode.LINK_ERR_PORT: return "the port is not open or usable, or a write to it failed";
                case ResultCode.LINK_ERR_TIMEOUT: return "no answer from the device within the timeout";
                case ResultCode.LINK_ERR_RETRY: return "the device refused the frame five times, or five replies in a row were corrupt";
                case ResultCode.LINK_ERR_DLE: return "the device answered DLE and ended the exchange";
                case ResultCode.CMD_ERR_REPLY: return "the reply is shorter than 2 bytes or does not echo the command code";
                case ResultCode.CMD_ERR_DIRECTION: return "the print direction is outside 0 to 3";
                case ResultCode.CMD_ERR_X: return "the first coordinate is out of range";
                case ResultCode.CMD_ERR_Y: return "the second coordinate is out of range";
                case ResultCode.CMD_ERR_IMAGE_NO: return "the stored-image number is outside 0 to 1999";
                case ResultCode.CMD_ERR_PARAM1: return "the first flag is not 0 or 1";
                case ResultCode.CMD_ERR_PARAM2: return "the second flag is not 0 or 1";
                case ResultCode.CMD_ERR_PARAM3: return "the third flag is not 0 or 1";
                case ResultCode.CMD_ERR_CHAR_KIND: return "the external-character kind is not 0 or 1";
                case ResultCode.CMD_ERR_CHAR_CODE: return "the external-character code is outside 0 to 15";
                case ResultCode.CMD_ERR_TRACK: return "the track selection is outside 1 to 7";
                case ResultCode.CMD_ERR_LED_PATTERN: return "the LED/buzzer pattern is not exactly 3 characters";
                case ResultCode.CMD_ERR_LENGTH: return "a length argument is negative or exceeds what one frame can carry";
                default: return "unknown result code";
            }
        }
    }

    /// <summary>
    /// The exports as the library declares them. Commands return 0 or a result
    /// code; queries the number of data bytes or a result code. Output
    /// arguments are written only on success. Buffers are the caller's:
    /// SendCommand's reply and the queries' replyData need ReplySize bytes.
    /// Strings go out as NUL-terminated ANSI bytes; the byte[] overloads take
    /// the caller's bytes, which must end in a NUL.
    /// </summary>
    public static class QuarnDll
    {
        public const string LibraryName = "QuarnDll";
        public const int ReplySize = 510;

        static QuarnDll() { LibraryLoader.Load(); }

        /// <summary>The version of the binding, which is the library's ("1.1.0"); empty when built without one.</summary>
        public static string Version
        {
            get
            {
                var attributes = typeof(QuarnDll).Assembly.GetCustomAttributes(typeof(AssemblyInformationalVersionAttribute), false);
                return attributes.Length > 0 ? ((AssemblyInformationalVersionAttribute)attributes[0]).InformationalVersion : "";
            }
        }

        // Port. The baud rate is unsigned, as in C; QuarnDevice takes it as an int.
        [CLSCompliant(false)]
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int OpenCom(int portNumber, int byteSize, int stopBits, int parity, uint baudRate);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int CloseCom(int portNumber);

        // Link.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int XorCheck([In] byte[] data, int length);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SendCommand([In] byte[] frame, int frameLength, int timeout, [Out] byte[] reply);

        // Fixed-frame commands.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ReSet(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ClrPrtExpBuf(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ClrBuf(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ErasePrintDischarge310(int flag1, int flag2, int flag3, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ErasePrintDischarge300(int flag, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int PrintDischarge(int flag, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int EraseDischarge(int flag, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int DischargeCard(int flag, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int CardFrontSide(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int CardRearSide(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int CancelInsertion(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int CancelRemoval(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int LEDBuzzerControl([MarshalAs(UnmanagedType.LPStr)] string ledPattern, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int LEDBuzzerControl([In] byte[] ledPattern, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ClrBtnEnableOrDisable(int flag, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int Cleaning(out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int CommunicationSetting(int setting1, int setting2, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int VariousSetting(int setting1, int setting2, out int status, int timeout);

        // Data queries.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int Read(int commandCode, [Out] byte[] replyData, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int RequestStatus([Out] byte[] replyData, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int RequestROMStatus([Out] byte[] replyData, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int RequestTransportCount([Out] byte[] replyData, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int RequestPrintCount([Out] byte[] replyData, out int status, int timeout);

        // Magnetic tracks.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingTrackBuf(int commandCode, [In] byte[] trackData, int dataLength, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int WriteTrack(int commandCode, int trackSelection, out int status, int timeout);

        // Print layout.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int SettingPrintChar(int direction, int x, int y, [MarshalAs(UnmanagedType.LPStr)] string text, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingPrintChar(int direction, int x, int y, [In] byte[] text, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingInterImage(int direction, int x, int y, int imageNumber, out int status, int timeout);

        // External characters and bar data.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingTwoByteExtnChar(int charKind, int charCode, [In] byte[] pattern, int patternLength, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingSingleByteExtnChar(int charKind, int charCode, [In] byte[] pattern, int patternLength, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingBarData([In] byte[] firstPart, int firstLength, [In] byte[] secondPart, int secondLength, out int status, int timeout);

        // External images.
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingExternalImage(int firstNumber, int secondNumber, [In] byte[] lineData, out int status, int timeout);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SettingExternalImageExpand(int x, int y, int option, int dataLength, [In] byte[] data, out int status, int timeout);
        /// <summary>Writes 2 * length hexadecimal characters to output (no terminator); returns 2 * length.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int BCDToString([In] byte[] data, int length, [Out] byte[] output);
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int PImg();
    }
}
