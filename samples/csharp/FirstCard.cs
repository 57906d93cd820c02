// A first card: opens a COM port, asks the device for its ROM version, takes
// a card in, lays out one line of text, prints it and hands the card out.
//
//   FirstCard.exe [PORT]      PORT: the COM port number (default 1)
//
// Build: csc FirstCard.cs (or mcs FirstCard.cs). On Windows an AnyCPU
// program loads x86\QuarnDll.dll or x64\QuarnDll.dll beside it, whichever
// matches the process; on Linux (Mono) libQuarnDll.so from the library path.
// The bindings/ folder holds a complete wrapper; this sample stands alone.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

static class FirstCard
{
    const string Dll = "QuarnDll";
    const int TimeoutMs = 5000;

    // StdCall is the 32-bit DLL's convention; 64-bit Windows and Linux ignore it.
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int OpenCom(int portNumber, int byteSize, int stopBits, int parity, uint baudRate);
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int CloseCom(int portNumber);
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int ReSet(out int status, int timeout);
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int RequestROMStatus(byte[] replyData, out int status, int timeout);
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int CardFrontSide(out int status, int timeout);
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int SettingPrintChar(int direction, int x, int y,
        [MarshalAs(UnmanagedType.LPStr)] string text, out int status, int timeout);
    [DllImport(Dll, CallingConvention = CallingConvention.StdCall)]
    static extern int PrintDischarge(int flag, out int status, int timeout);

    [DllImport("kernel32", SetLastError = true)]
    static extern bool SetDllDirectory(string path);

    static int failures;

    static void Report(string call, int result, int status)
    {
        if (result == 0)
            Console.WriteLine("{0,-18} ok, status {1}", call, status);
        else
        {
            Console.WriteLine("{0,-18} failed: 0x{1:X}", call, result);
            failures++;
        }
    }

    static int Main(string[] args)
    {
        if (Environment.OSVersion.Platform == PlatformID.Win32NT)
            SetDllDirectory(Path.Combine(AppDomain.CurrentDomain.BaseDirectory,
                                         Environment.Is64BitProcess ? "x64" : "x86"));
        int port = args.Length > 0 ? int.Parse(args[0]) : 1;
        int status;

        // 8 data bits, 1 stop bit, even parity, 9600 bit/s.
        if (OpenCom(port, 8, 0, 2, 9600) != 0)
        {
            Console.WriteLine("OpenCom({0}) failed", port);
            return 1;
        }
        try
        {
            Report("ReSet", ReSet(out status, TimeoutMs), status);
            var rom = new byte[510];
            int length = RequestROMStatus(rom, out status, TimeoutMs);
            if (length >= 0 && length < 0x9000)
                Console.WriteLine("{0,-18} \"{1}\"", "RequestROMStatus", Encoding.ASCII.GetString(rom, 0, length));
            else
                Report("RequestROMStatus", length, status);
            Report("CardFrontSide", CardFrontSide(out status, TimeoutMs), status);
            Report("SettingPrintChar", SettingPrintChar(0, 40, 60, "HELLO CARD", out status, TimeoutMs), status);
            Report("PrintDischarge", PrintDischarge(0, out status, TimeoutMs), status);
        }
        finally
        {
            CloseCom(port);
        }
        Console.WriteLine(failures == 0 ? "done" : "some calls failed");
        return failures == 0 ? 0 : 1;
    }
}
