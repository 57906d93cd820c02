// QuarnDevice: the exports as methods of one open port, result codes as exceptions.
using System;
using System.IO;
using System.Text;

namespace Quarn
{
    /// <summary>
    /// A call ended with a result code instead of a status or data, or the
    /// native library could not be loaded (IsLibraryError, RawCode 0).
    /// </summary>
    public class QuarnException : Exception
    {
        public QuarnException(int code) : this(code, ResultCodes.Message(code)) { }

        public QuarnException(int code, string detail)
            : base(ResultCodes.Name(code) + " (0x" + code.ToString("X4") + "): " + detail)
        {
            RawCode = code;
        }

        /// <summary>The library is missing or built for another bitness than the process.</summary>
        public QuarnException(string libraryProblem, Exception inner = null) : base(libraryProblem, inner) { }

        /// <summary>The CodeName of a library error, which has no result code.</summary>
        public const string LibraryErrorName = "LIBRARY_NOT_LOADED";

        public int RawCode { get; private set; }
        public ResultCode Code { get { return (ResultCode)RawCode; } }
        /// <summary>The result code's name ("LINK_ERR_TIMEOUT"), or LibraryErrorName.</summary>
        public string CodeName { get { return IsLibraryError ? LibraryErrorName : ResultCodes.Name(RawCode); } }
        public bool IsLibraryError { get { return RawCode == 0; } }
    }

    /// <summary>What a data query hands back: the status byte and the data bytes.</summary>
    public struct QueryReply
    {
        public QueryReply(int status, byte[] data) { Status = status; Data = data; }
        public int Status { get; private set; }
        public byte[] Data { get; private set; }
    }

    /// <summary>
    /// One device on COM&lt;port&gt;, opened by the constructor and closed by Dispose.
    /// Every command returns the device's status byte (-128 to 127), every query
    /// a QueryReply; a result code throws QuarnException. The library holds one
    /// port per process, so one QuarnDevice is open at a time.
    /// </summary>
    public sealed class QuarnDevice : IDisposable
    {
        public const int ExternalImageLine = 80;
        const byte Stx = 0x02, Etx = 0x03;

        // The device that holds the library's one port, if any.
        static readonly object HolderGate = new object();
        static QuarnDevice holder;

        bool open;

        /// <summary>Opens COM&lt;port&gt;; throws QuarnException with the reason when it cannot.</summary>
        public QuarnDevice(int port = 1, int byteSize = 8, int stopBits = 0, int parity = 2, int baudRate = 9600,
                           int timeout = 5000)
        {
            LibraryLoader.Check();
            lock (HolderGate)
            {
                if (holder != null)
                    throw new QuarnException((int)ResultCode.LINK_ERR_PORT, "cannot open COM" + port + ": COM" + holder.Port +
                        " is still open, and the library holds one port per process; dispose of that QuarnDevice first");
                if (QuarnDll.OpenCom(port, byteSize, stopBits, parity, unchecked((uint)baudRate)) != 0)
                    throw new QuarnException((int)ResultCode.LINK_ERR_PORT, OpenFailure(port));
                holder = this;
            }
            Port = port;
            Timeout = timeout;
            open = true;
        }

        /// <summary>Why OpenCom may have failed, as far as the binding can tell.</summary>
        static string OpenFailure(int port)
        {
            string reason = "cannot open COM" + port + " (OpenCom returned -1)";
            if (LibraryLoader.IsWindows)
                return reason + ": the port does not exist, another program holds it, or it refuses the settings";
            // The POSIX library takes COM<n> from QUARN_COM<n>, else /dev/ttyS<n-1>.
            string path = Environment.GetEnvironmentVariable("QUARN_COM" + port);
            if (string.IsNullOrEmpty(path)) path = port >= 1 ? "/dev/ttyS" + (port - 1) : null;
            if (path == null) return reason + ": COM0 has no device; set QUARN_COM0";
            if (!File.Exists(path) && !Directory.Exists(path))
                return reason + ": " + path + " does not exist (set QUARN_COM" + port + " to the serial device)";
            return reason + ": " + path + " is held by another program, is not permitted, or refuses the settings";
        }

        public int Port { get; private set; }
        /// <summary>Milliseconds for every call.</summary>
        public int Timeout { get; set; }
        public bool IsOpen { get { return open; } }

        public void Dispose()
        {
            if (!open) return;
            open = false;
            QuarnDll.CloseCom(Port);
            lock (HolderGate) holder = null;
        }

        // --- pure helpers -------------------------------------------------

        public static int XorCheck(byte[] data)
        {
            LibraryLoader.Check();
            return QuarnDll.XorCheck(data, data.Length) & 0xFF;
        }

        /// <summary>A command frame for SendCommand: STX, code, parameters, ETX, BCC.</summary>
        public static byte[] MakeFrame(int commandCode, params byte[] parameters)
        {
            var frame = new byte[parameters.Length + 4];
            frame[0] = Stx;
            frame[1] = (byte)commandCode;
            Array.Copy(parameters, 0, frame, 2, parameters.Length);
            frame[frame.Length - 2] = Etx;
            frame[frame.Length - 1] = (byte)QuarnDll.XorCheck(Slice(frame, 1, frame.Length - 2), frame.Length - 2);
            return frame;
        }

        public static string BcdToString(byte[] data)
        {
            LibraryLoader.Check();
            var output = new byte[Math.Max(1, 2 * data.Length)];
            int count = QuarnDll.BCDToString(data, data.Length, output);
            return Encoding.ASCII.GetString(output, 0, count);
        }

        // --- call shapes --------------------------------------------------

        static int Check(int result)
        {
            if (ResultCodes.IsResultCode(result)) throw new QuarnException(result);
            return result;
        }

        static byte[] Slice(byte[] source, int start, int count)
        {
            var part = new byte[count];
            Array.Copy(source, start, part, 0, count);
            return part;
        }

        void EnsureOpen()
        {
            if (!open) throw new ObjectDisposedException("QuarnDevice");
        }

        delegate int StatusCall(out int status, int timeout);
        delegate int QueryCall(byte[] replyData, out int status, int timeout);

        int Command(StatusCall call)
        {
            EnsureOpen();
            int status;
            Check(call(out status, Timeout));
            return status;
        }

        QueryReply Query(QueryCall call)
        {
            EnsureOpen();
            var data = new byte[QuarnDll.ReplySize];
            int status;
            int count = Check(call(data, out status, Timeout));
            return new QueryReply(status, Slice(data, 0, count));
        }

        /// <summary>
        /// NUL-terminated ASCII bytes, one per character; any other character
        /// is refused by name. A NUL inside would cut the text short.
        /// </summary>
        static byte[] Text(string value, string what)
        {
            for (int i = 0; i < value.Length; i++)
            {
                if (value[i] <= 0x7F) continue;
                int code = char.IsSurrogatePair(value, i) ? char.ConvertToUtf32(value, i) : value[i];
                string shown = char.IsSurrogatePair(value, i) ? value.Substring(i, 2) : value.Substring(i, 1);
                throw new ArgumentException(what + " must be ASCII: '" + shown + "' (U+" + code.ToString("X4") + ") at index " + i +
                    " is not; pass a byte[] to send the device's own codes", what);
            }
            if (value.IndexOf('\0') >= 0) throw new ArgumentException(what + " must not contain a NUL character", what);
            var bytes = new byte[value.Length + 1];
            Encoding.ASCII.GetBytes(value, 0, value.Length, bytes, 0);
            return bytes;
        }

        static byte[] Text(byte[] value, string what)
        {
            if (Array.IndexOf(value, (byte)0) >= 0) throw new ArgumentException(what + " must not contain a NUL byte", what);
            var bytes = new byte[value.Length + 1];
            Array.Copy(value, bytes, value.Length);
            return bytes;
        }

        // --- link ---------------------------------------------------------

        /// <summary>Runs one exchange with a prepared frame; returns the reply payload.</summary>
        public byte[] SendCommand(byte[] frame)
        {
            EnsureOpen();
            var reply = new byte[QuarnDll.ReplySize];
            int count = QuarnDll.SendCommand(frame, frame.Length, Timeout, reply);
            if (count == (int)ResultCode.LINK_DONE) return new byte[0];
            return Slice(reply, 0, Check(count));
        }

        // --- fixed-frame commands -----------------------------------------

        public int ReSet() { return Command(QuarnDll.ReSet); }
        public int ClrPrtExpBuf() { return Command(QuarnDll.ClrPrtExpBuf); }
        public int ClrBuf() { return Command(QuarnDll.ClrBuf); }

        public int ErasePrintDischarge310(int flag1, int flag2, int flag3)
        {
            return Command((out int s, int t) => QuarnDll.ErasePrintDischarge310(flag1, flag2, flag3, out s, t));
        }

        public int ErasePrintDischarge300(int flag) { return Command((out int s, int t) => QuarnDll.ErasePrintDischarge300(flag, out s, t)); }
        public int PrintDischarge(int flag) { return Command((out int s, int t) => QuarnDll.PrintDischarge(flag, out s, t)); }
        public int EraseDischarge(int flag) { return Command((out int s, int t) => QuarnDll.EraseDischarge(flag, out s, t)); }
        public int DischargeCard(int flag) { return Command((out int s, int t) => QuarnDll.DischargeCard(flag, out s, t)); }
        public int CardFrontSide() { return Command(QuarnDll.CardFrontSide); }
        public int CardRearSide() { return Command(QuarnDll.CardRearSide); }
        public int CancelInsertion() { return Command(QuarnDll.CancelInsertion); }
        public int CancelRemoval() { return Command(QuarnDll.CancelRemoval); }

        public int LEDBuzzerControl(string pattern)
        {
            var bytes = Text(pattern, "pattern");
            return Command((out int s, int t) => QuarnDll.LEDBuzzerControl(bytes, out s, t));
        }

        public int ClrBtnEnableOrDisable(int flag) { return Command((out int s, int t) => QuarnDll.ClrBtnEnableOrDisable(flag, out s, t)); }
        public int Cleaning() { return Command(QuarnDll.Cleaning); }

        public int CommunicationSetting(int setting1, int setting2)
        {
            return Command((out int s, int t) => QuarnDll.CommunicationSetting(setting1, setting2, out s, t));
        }

        public int VariousSetting(int setting1, int setting2)
        {
            return Command((out int s, int t) => QuarnDll.VariousSetting(setting1, setting2, out s, t));
        }

        // --- data queries -------------------------------------------------

        public QueryReply Read(int commandCode)
        {
            return Query((byte[] d, out int s, int t) => QuarnDll.Read(commandCode, d, out s, t));
        }

        public QueryReply RequestStatus() { return Query(QuarnDll.RequestStatus); }
        public QueryReply RequestROMStatus() { return Query(QuarnDll.RequestROMStatus); }
        public QueryReply RequestTransportCount() { return Query(QuarnDll.RequestTransportCount); }
        public QueryReply RequestPrintCount() { return Query(QuarnDll.RequestPrintCount); }

        // --- magnetic tracks ----------------------------------------------

        public int SettingTrackBuf(int commandCode, byte[] trackData)
        {
            return Command((out int s, int t) => QuarnDll.SettingTrackBuf(commandCode, trackData, trackData.Length, out s, t));
        }

        public int WriteTrack(int commandCode, int trackSelection)
        {
            return Command((out int s, int t) => QuarnDll.WriteTrack(commandCode, trackSelection, out s, t));
        }

        // --- print layout -------------------------------------------------

        public int SettingPrintChar(int direction, int x, int y, string text)
        {
            return PlaceText(direction, x, y, Text(text, "text"));
        }

        /// <summary>Places text given as the device's own bytes (no NUL).</summary>
        public int SettingPrintChar(int direction, int x, int y, byte[] text)
        {
            return PlaceText(direction, x, y, Text(text, "text"));
        }

        int PlaceText(int direction, int x, int y, byte[] terminated)
        {
            return Command((out int s, int t) => QuarnDll.SettingPrintChar(direction, x, y, terminated, out s, t));
        }

        public int SettingInterImage(int direction, int x, int y, int imageNumber)
        {
            return Command((out int s, int t) => QuarnDll.SettingInterImage(direction, x, y, imageNumber, out s, t));
        }

        public int SettingTwoByteExtnChar(int charKind, int charCode, byte[] pattern)
        {
            return Command((out int s, int t) => QuarnDll.SettingTwoByteExtnChar(charKind, charCode, pattern, pattern.Length, out s, t));
        }

        public int SettingSingleByteExtnChar(int charKind, int charCode, byte[] pattern)
        {
            return Command((out int s, int t) => QuarnDll.SettingSingleByteExtnChar(charKind, charCode, pattern, pattern.Length, out s, t));
        }

        public int SettingBarData(byte[] firstPart, byte[] secondPart)
        {
            return Command((out int s, int t) =>
                QuarnDll.SettingBarData(firstPart, firstPart.Length, secondPart, secondPart.Length, out s, t));
        }

        // --- external images ----------------------------------------------

        /// <summary>Sends one image line; the library reads exactly 80 bytes of it.</summary>
        public int SettingExternalImage(int firstNumber, int secondNumber, byte[] lineData)
        {
            if (lineData.Length != ExternalImageLine)
                throw new ArgumentException("lineData must hold " + ExternalImageLine + " bytes, not " + lineData.Length, "lineData");
            return Command((out int s, int t) => QuarnDll.SettingExternalImage(firstNumber, secondNumber, lineData, out s, t));
        }

        public int SettingExternalImageExpand(int x, int y, int option, byte[] data)
        {
            return Command((out int s, int t) => QuarnDll.SettingExternalImageExpand(x, y, option, data.Length, data, out s, t));
        }

        /// <summary>Sends the image file "d:/45.bmp" line by line; 0 when it closed cleanly, -1 otherwise.</summary>
        public int PImg()
        {
            EnsureOpen();
            return QuarnDll.PImg();
        }
    }
}
