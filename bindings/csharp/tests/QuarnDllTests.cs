// Tests of the C# binding: the declarations against the header and the built
// library, and QuarnDevice against the device simulator over a pty.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;

namespace Quarn.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    sealed class TestAttribute : Attribute
    {
        public bool NeedsSimulator { get; set; }
    }

    sealed class AssertionFailed : Exception
    {
        public AssertionFailed(string message) : base(message) { }
    }

    static class Assert
    {
        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new AssertionFailed(what + ": expected " + expected + ", got " + actual);
        }

        public static void True(bool condition, string what)
        {
            if (!condition) throw new AssertionFailed(what);
        }

        public static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try { action(); }
            catch (TException e) { return e; }
            throw new AssertionFailed(what + ": no " + typeof(TException).Name);
        }

        public static void Raises(ResultCode code, Action action, string what)
        {
            var e = Throws<QuarnException>(action, what);
            Equal(code, e.Code, what);
            Equal(code.ToString(), e.CodeName, what);
        }
    }

    static class Tests
    {
        const int Port = 1;        // the well-behaved simulator
        const int FaultyPort = 2;  // a simulator started per test with a misbehaviour
        const int TimeoutMs = 2000;

        static Simulator sim;

        static string HeaderText()
        {
            var path = Environment.GetEnvironmentVariable("QUARN_HEADER") ?? "include/QuarnDll.h";
            return File.ReadAllText(path);
        }

        static QuarnDevice Open(int port = Port, int timeout = TimeoutMs)
        {
            return new QuarnDevice(port, timeout: timeout);
        }

        // --- declarations ---------------------------------------------------

        [Test]
        static void EveryHeaderExportIsDeclaredWithItsArityAndResolves()
        {
            var header = new Dictionary<string, int>();
            foreach (Match m in Regex.Matches(HeaderText(), @"QUARN_API\s+int\s+QUARN_CALL\s+(\w+)\s*\(([^)]*)\)"))
            {
                var parameters = m.Groups[2].Value.Trim();
                header[m.Groups[1].Value] = parameters == "" || parameters == "void" ? 0 : parameters.Split(',').Length;
            }
            Assert.Equal(37, header.Count, "exports in the header");

            var declared = typeof(QuarnDll).GetMethods(BindingFlags.Public | BindingFlags.Static)
                .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0).ToList();
            Assert.Equal(string.Join(",", header.Keys.OrderBy(k => k, StringComparer.Ordinal)),
                         string.Join(",", declared.Select(m => m.Name).Distinct().OrderBy(k => k, StringComparer.Ordinal)),
                         "declared exports");
            foreach (var method in declared)
            {
                Assert.Equal(header[method.Name], method.GetParameters().Length, method.Name + " parameters");
                var import = (DllImportAttribute)method.GetCustomAttributes(typeof(DllImportAttribute), false)[0];
                Assert.Equal(CallingConvention.StdCall, import.CallingConvention, method.Name + " convention");
                Marshal.Prelink(method);  // throws when the library lacks the entry point
            }
        }

        [Test]
        static void ResultCodesMatchTheHeader()
        {
            var defined = Regex.Matches(HeaderText(), @"#define\s+QUARN_(\w+)\s+0x([0-9A-Fa-f]+)").Cast<Match>()
                .ToDictionary(m => m.Groups[1].Value, m => Convert.ToInt32(m.Groups[2].Value, 16));
            var names = Enum.GetNames(typeof(ResultCode));
            Assert.Equal(defined.Count, names.Length, "number of codes");
            foreach (var name in names)
            {
                int value = (int)Enum.Parse(typeof(ResultCode), name);
                Assert.Equal(defined[name], value, name);
                Assert.True(ResultCodes.Message(value) != "unknown result code", name + " has a message");
            }
        }

        [Test]
        static void PureHelpers()
        {
            Assert.Equal(0x5F, QuarnDevice.XorCheck(new byte[] { 0x41, 0x31, 0x2C, 0x03 }), "XorCheck");
            Assert.Equal(0, QuarnDevice.XorCheck(new byte[0]), "XorCheck of nothing");
            Assert.Equal("02-53-03-50", BitConverter.ToString(QuarnDevice.MakeFrame(0x53)), "frame");
            Assert.Equal("02-31-03-02-03-33", BitConverter.ToString(QuarnDevice.MakeFrame(0x131, 0x03, 0x02)), "frame with parameters");
            Assert.Equal("001FA5FF", QuarnDevice.BcdToString(new byte[] { 0x00, 0x1F, 0xA5, 0xFF }), "BcdToString");
            Assert.Equal("", QuarnDevice.BcdToString(new byte[0]), "BcdToString of nothing");
        }

        [Test]
        static void ExceptionsCarryTheCodeAndItsName()
        {
            var timeout = new QuarnException(0x9081);
            Assert.Equal(ResultCode.LINK_ERR_TIMEOUT, timeout.Code, "code");
            Assert.Equal("LINK_ERR_TIMEOUT", timeout.CodeName, "name");
            Assert.True(timeout.Message.Contains(ResultCodes.Message(0x9081)), "message: " + timeout.Message);
            var unknown = new QuarnException(0x9FFF);
            Assert.Equal("0x9FFF", unknown.CodeName, "name of an unknown code");
        }

        // --- against the simulator ------------------------------------------

        [Test(NeedsSimulator = true)]
        static void CardCycle()
        {
            QuarnDevice kept;
            using (var dev = Open())
            {
                kept = dev;
                int printed = int.Parse(Encoding.ASCII.GetString(dev.RequestPrintCount().Data));
                Assert.Equal(0, dev.CardFrontSide(), "CardFrontSide status");
                Assert.Equal((byte)'1', dev.RequestStatus().Data[0], "card inside");
                Assert.Equal(0, dev.SettingPrintChar(0, 10, 20, "NAME"), "SettingPrintChar status");
                Assert.Equal(0, dev.ErasePrintDischarge310(1, 1, 0), "ErasePrintDischarge310 status");
                var status = dev.RequestStatus();
                Assert.Equal(0, status.Status, "RequestStatus status");
                Assert.Equal((byte)'0', status.Data[0], "card out");
                Assert.Equal(printed + 1, int.Parse(Encoding.ASCII.GetString(dev.RequestPrintCount().Data)), "print count");
            }
            Assert.True(!kept.IsOpen, "closed by Dispose");
            Assert.Throws<ObjectDisposedException>(() => kept.CardFrontSide(), "call after Dispose");
        }

        /// <summary>The command frame as the device must receive it.</summary>
        static byte[] Frame(int code, string parameters = "", params byte[] raw)
        {
            var body = new List<byte> { (byte)code };
            body.AddRange(parameters.Select(c => (byte)c));
            body.AddRange(raw);
            body.Add(0x03);
            var frame = new List<byte> { 0x02 };
            frame.AddRange(body);
            frame.Add(body.Aggregate((byte)0, (x, b) => (byte)(x ^ b)));
            return frame.ToArray();
        }

        sealed class Call
        {
            public string Name;
            public Func<QuarnDevice, object> Run;
            public byte[] Expected;
        }

        static Call C(string name, Func<QuarnDevice, object> run, byte[] expected)
        {
            return new Call { Name = name, Run = run, Expected = expected };
        }

        static void ExpectFrames(int before, byte[][] expected, string what)
        {
            var traced = sim.HostFrames().Skip(before).ToList();
            Assert.Equal(expected.Length, traced.Count, what + " frames");
            for (int i = 0; i < expected.Length; i++)
                Assert.True(traced[i].Matches(expected[i]), what + ": " + traced[i] + " is not " + BitConverter.ToString(expected[i]));
        }

        // Every wrapper method, with arguments, and the frame it must put on the line:
        // it shows each argument reaching its place in the right export.
        [Test(NeedsSimulator = true)]
        static void EveryCallPutsItsFrameOnTheLine()
        {
            var line = Enumerable.Repeat((byte)'0', 80).ToArray();
            var pattern = Enumerable.Range(0, 32).Select(i => (byte)i).ToArray();
            var calls = new[]
            {
                C("ReSet", d => d.ReSet(), Frame(0x5F)),
                C("ClrPrtExpBuf", d => d.ClrPrtExpBuf(), Frame(0x40)),
                C("ClrBuf", d => d.ClrBuf(), Frame(0x49)),
                C("ErasePrintDischarge310", d => d.ErasePrintDischarge310(1, 0, 1), Frame(0x46, "1,0,1")),
                C("ErasePrintDischarge300", d => d.ErasePrintDischarge300(1), Frame(0x46, "1")),
                C("PrintDischarge", d => d.PrintDischarge(0), Frame(0x47, "0")),
                C("EraseDischarge", d => d.EraseDischarge(1), Frame(0x48, "1")),
                C("DischargeCard", d => d.DischargeCard(0), Frame(0x50, "0")),
                C("CardFrontSide", d => d.CardFrontSide(), Frame(0x53)),
                C("CardRearSide", d => d.CardRearSide(), Frame(0x51)),
                C("CancelInsertion", d => d.CancelInsertion(), Frame(0x54)),
                C("CancelRemoval", d => d.CancelRemoval(), Frame(0x55)),
                C("LEDBuzzerControl", d => d.LEDBuzzerControl("012"), Frame(0x5A, "012")),
                C("ClrBtnEnableOrDisable", d => d.ClrBtnEnableOrDisable(1), Frame(0x5B, "1")),
                C("Cleaning", d => d.Cleaning(), Frame(0x52)),
                C("CommunicationSetting", d => d.CommunicationSetting(0x12, 0x34), Frame(0x90, "", 0x12, 0x34)),
                C("VariousSetting", d => d.VariousSetting(0x112, 0x34), Frame(0x91, "", 0x12, 0x34)),
                C("Read", d => d.Read(0x158), Frame(0x58)),
                C("RequestStatus", d => d.RequestStatus(), Frame(0x59)),
                C("RequestROMStatus", d => d.RequestROMStatus(), Frame(0x58)),
                C("RequestTransportCount", d => d.RequestTransportCount(), Frame(0x95)),
                C("RequestPrintCount", d => d.RequestPrintCount(), Frame(0x96)),
                C("SettingTrackBuf", d => d.SettingTrackBuf(0x31, new byte[] { 0x41, 0x42, 0x43 }), Frame(0x31, "ABC")),
                C("WriteTrack", d => d.WriteTrack(0x41, 7), Frame(0x41, "7")),
                C("SettingPrintChar", d => d.SettingPrintChar(1, 25, 300, "AB"), Frame(0x41, "1,25,300,AB")),
                C("SettingPrintChar bytes", d => d.SettingPrintChar(1, 25, 300, new byte[] { 0x41, 0xC2 }), Frame(0x41, "1,25,300,", 0x41, 0xC2)),
                C("SettingInterImage", d => d.SettingInterImage(3, 479, 319, 1999), Frame(0x42, "3,479,319,1999")),
                C("SettingTwoByteExtnChar", d => d.SettingTwoByteExtnChar(1, 15, pattern), Frame(0x44, "1,P,", pattern)),
                C("SettingSingleByteExtnChar", d => d.SettingSingleByteExtnChar(0, 3, new byte[] { 0x02, 0x03, 0x2C }), Frame(0x45, "0,3,", 0x02, 0x03, 0x2C)),
                C("SettingBarData", d => d.SettingBarData(new byte[] { 0x31, 0x32 }, new byte[] { 0x00, 0xFF }), Frame(0x4E, "12,", 0x00, 0xFF)),
                C("SettingExternalImage", d => d.SettingExternalImage(12, 3, line), Frame(0x43, "12,3,", line)),
                C("SettingExternalImageExpand", d => d.SettingExternalImageExpand(100, 5, 0x31, new byte[] { 0xAA, 0x55 }), Frame(0x4D, "100,5,1,", 0xAA, 0x55)),
                C("SendCommand", d => d.SendCommand(QuarnDevice.MakeFrame(0x53)), Frame(0x53)),
            };
            using (var dev = Open())
            {
                foreach (var call in calls)
                {
                    int before = sim.HostFrames().Count;
                    var result = call.Run(dev);
                    if (result is QueryReply) Assert.Equal(0, ((QueryReply)result).Status, call.Name + " status");
                    else if (result is byte[]) Assert.Equal("53-00", BitConverter.ToString((byte[])result, 0, 2), call.Name + " reply");
                    else Assert.Equal(0, (int)result, call.Name + " status");
                    ExpectFrames(before, new[] { call.Expected }, call.Name);
                }
            }
        }

        [Test(NeedsSimulator = true)]
        static void StringsGoOutAsAnsiBytes()
        {
            using (Open())
            {
                int status;
                Assert.Equal(0, QuarnDll.LEDBuzzerControl("012", out status, TimeoutMs), "three characters");
                Assert.Equal((int)ResultCode.CMD_ERR_LED_PATTERN, QuarnDll.LEDBuzzerControl("12", out status, TimeoutMs), "two characters");
                Assert.Equal(0, QuarnDll.SettingPrintChar(0, 0, 0, "TEXT", out status, TimeoutMs), "text");
                Assert.Equal(0, QuarnDll.LEDBuzzerControl(new byte[] { 0x30, 0x31, 0x32, 0 }, out status, TimeoutMs), "bytes");
            }
        }

        [Test(NeedsSimulator = true)]
        static void ArgumentErrorsRaiseTheirCode()
        {
            var cases = new List<KeyValuePair<ResultCode, Action<QuarnDevice>>>
            {
                Case(ResultCode.CMD_ERR_PARAM2, d => d.ErasePrintDischarge310(0, 2, 5)),
                Case(ResultCode.CMD_ERR_PARAM1, d => d.ErasePrintDischarge310(-1, 0, 0)),
                Case(ResultCode.CMD_ERR_PARAM1, d => d.DischargeCard(2)),
                Case(ResultCode.CMD_ERR_LED_PATTERN, d => d.LEDBuzzerControl("")),
                Case(ResultCode.CMD_ERR_LED_PATTERN, d => d.LEDBuzzerControl("1234")),
                Case(ResultCode.CMD_ERR_TRACK, d => d.WriteTrack(0x41, 0)),
                Case(ResultCode.CMD_ERR_LENGTH, d => d.SettingTrackBuf(0x31, new byte[73])),
                Case(ResultCode.CMD_ERR_DIRECTION, d => d.SettingPrintChar(4, -5, 0, "A")),
                Case(ResultCode.CMD_ERR_X, d => d.SettingInterImage(0, 320, 0, 0)),
                Case(ResultCode.CMD_ERR_Y, d => d.SettingPrintChar(1, 479, 320, "A")),
                Case(ResultCode.CMD_ERR_IMAGE_NO, d => d.SettingInterImage(0, 0, 0, -1)),
                Case(ResultCode.CMD_ERR_CHAR_KIND, d => d.SettingSingleByteExtnChar(-1, 0, new byte[0])),
                Case(ResultCode.CMD_ERR_CHAR_CODE, d => d.SettingTwoByteExtnChar(0, 16, new byte[0])),
                Case(ResultCode.CMD_ERR_LENGTH, d => d.SettingBarData(new byte[80], new byte[4])),
                Case(ResultCode.CMD_ERR_Y, d => d.SettingExternalImageExpand(0, 40, 0, new byte[0])),
            };
            using (var dev = Open())
            {
                foreach (var c in cases) Assert.Raises(c.Key, () => c.Value(dev), c.Key.ToString());
                Assert.Equal(0, dev.CardFrontSide(), "the port is still usable");
            }
        }

        static KeyValuePair<ResultCode, Action<QuarnDevice>> Case(ResultCode code, Action<QuarnDevice> call)
        {
            return new KeyValuePair<ResultCode, Action<QuarnDevice>>(code, call);
        }

        [Test(NeedsSimulator = true)]
        static void BindingRefusesWhatTheLibraryWouldMisread()
        {
            using (var dev = Open())
            {
                Assert.Throws<ArgumentException>(() => dev.SettingExternalImage(0, 0, new byte[79]), "short image line");
                Assert.Throws<ArgumentException>(() => dev.SettingPrintChar(0, 0, 0, "A\0B"), "NUL in text");
            }
        }

        [Test]
        static void PortNotOpen()
        {
            int status = 77;
            Assert.Equal((int)ResultCode.LINK_ERR_PORT, QuarnDll.CardFrontSide(out status, 100), "result");
            Assert.Equal(77, status, "status untouched");
        }

        [Test(NeedsSimulator = true)]
        static void OnePortAtATime()
        {
            using (Open())
            {
                var e = Assert.Throws<QuarnException>(() => Open(FaultyPort), "second port");
                Assert.Equal(ResultCode.LINK_ERR_PORT, e.Code, "second port");
                Assert.True(e.Message.Contains("COM1 is still open"), e.Message);
            }
            using (var again = Open())
                Assert.Equal(0, again.CardRearSide(), "reopened after Dispose");
        }

        [Test(NeedsSimulator = true)]
        static void OpenFailureNamesTheDevice()
        {
            var missing = Path.Combine(Path.GetTempPath(), "quarn-no-such-port");
            Environment.SetEnvironmentVariable("QUARN_COM5", missing);
            try
            {
                var e = Assert.Throws<QuarnException>(() => Open(5), "missing device");
                Assert.Equal(ResultCode.LINK_ERR_PORT, e.Code, "code");
                Assert.True(e.Message.Contains("cannot open COM5 (OpenCom returned -1): " + missing + " does not exist"), e.Message);
            }
            finally { Environment.SetEnvironmentVariable("QUARN_COM5", null); }
            using (var dev = Open()) Assert.Equal(0, dev.CardFrontSide(), "nothing was left open");
        }

        [Test(NeedsSimulator = true)]
        static void TextIsAsciiAndAnOtherCharacterIsNamed()
        {
            var cases = new[]
            {
                new KeyValuePair<string, Action<QuarnDevice>>("'\u00e9' (U+00E9) at index 3", d => d.SettingPrintChar(0, 0, 0, "caf\u00e9")),
                new KeyValuePair<string, Action<QuarnDevice>>("'\U0001F600' (U+1F600) at index 1", d => d.SettingPrintChar(0, 0, 0, "A\U0001F600")),
                new KeyValuePair<string, Action<QuarnDevice>>("'\u00b1' (U+00B1) at index 1", d => d.LEDBuzzerControl("0\u00b11")),
            };
            using (var dev = Open())
            {
                int before = sim.HostFrames().Count;
                foreach (var c in cases)
                {
                    var e = Assert.Throws<ArgumentException>(() => c.Value(dev), c.Key);
                    Assert.True(e.Message.Contains(c.Key), e.Message);
                }
                Assert.Equal(before, sim.HostFrames().Count, "frames sent");
            }
        }

        // --- the library of the process's bitness ---------------------------

        static void FakeLibrary(string path, byte[] header)
        {
            Directory.CreateDirectory(Path.GetDirectoryName(path));
            File.WriteAllBytes(path, header);
        }

        static byte[] PeHeader(ushort machine)
        {
            var head = new byte[0x200];
            head[0] = (byte)'M'; head[1] = (byte)'Z';
            BitConverter.GetBytes(0x80).CopyTo(head, 0x3C);
            Encoding.ASCII.GetBytes("PE\0\0").CopyTo(head, 0x80);
            BitConverter.GetBytes(machine).CopyTo(head, 0x84);
            return head;
        }

        static byte[] ElfHeader(byte elfClass)
        {
            var head = new byte[64];
            head[0] = 0x7F; head[1] = (byte)'E'; head[2] = (byte)'L'; head[3] = (byte)'F'; head[4] = elfClass;
            return head;
        }

        [Test]
        static void LibraryIsChosenByTheProcessBitness()
        {
            var package = Path.Combine(Path.GetTempPath(), "quarn-package-" + Guid.NewGuid().ToString("N"));
            var app = Path.Combine(package, "app");
            var lib = Path.Combine(Path.Combine(package, "lib"), "netstandard2.0");
            Func<string, string, string> native = (root, rid) =>
                Path.Combine(Path.Combine(Path.Combine(root, "runtimes"), rid), "native");
            try
            {
                foreach (var root in new[] { app, package })
                {
                    FakeLibrary(Path.Combine(native(root, "win-x86"), "QuarnDll.dll"), PeHeader(0x014C));
                    FakeLibrary(Path.Combine(native(root, "win-x64"), "QuarnDll.dll"), PeHeader(0x8664));
                    FakeLibrary(Path.Combine(native(root, "linux-x64"), "libQuarnDll.so"), ElfHeader(2));
                }
                Directory.CreateDirectory(lib);
                var cases = new[]
                {
                    Tuple.Create(app, true, 4, Path.Combine(native(app, "win-x86"), "QuarnDll.dll")),
                    Tuple.Create(app, true, 8, Path.Combine(native(app, "win-x64"), "QuarnDll.dll")),
                    Tuple.Create(app, false, 8, Path.Combine(native(app, "linux-x64"), "libQuarnDll.so")),
                    Tuple.Create(lib, true, 4, Path.Combine(native(package, "win-x86"), "QuarnDll.dll")),
                    Tuple.Create(lib, true, 8, Path.Combine(native(package, "win-x64"), "QuarnDll.dll")),
                };
                foreach (var c in cases)
                    Assert.Equal(c.Item4, LibraryLoader.Choose(c.Item1, c.Item2, c.Item3), c.Item1 + " pointer size " + c.Item3);
                Assert.Equal(null, LibraryLoader.Choose(Path.Combine(package, "empty"), true, 8), "nothing to load");

                // Only a DLL beside the application, of the other bitness.
                var flat = Path.Combine(package, "flat");
                FakeLibrary(Path.Combine(flat, "QuarnDll.dll"), PeHeader(0x8664));
                var e = Assert.Throws<QuarnException>(() => LibraryLoader.Choose(flat, true, 4), "wrong bitness");
                Assert.True(e.IsLibraryError, "a library error");
                Assert.Equal(QuarnException.LibraryErrorName, e.CodeName, "the name of a library error");
                Assert.True(e.Message.Contains("is a 64-bit library and this process is a 32-bit process"), e.Message);
                Assert.True(e.Message.Contains("win-x86"), e.Message);
            }
            finally { Directory.Delete(package, true); }
        }

        [Test(NeedsSimulator = true)]
        static void ImageFileIsSent()
        {
            var previous = Directory.GetCurrentDirectory();
            var folder = Path.Combine(Path.GetTempPath(), "quarn-image-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                Directory.SetCurrentDirectory(folder);
                using (var dev = Open())
                {
                    Assert.Equal(-1, dev.PImg(), "no file to send");
                    Directory.CreateDirectory("d:");
                    var image = Enumerable.Range(0, 100).Select(i => (byte)i).ToArray();
                    File.WriteAllBytes(Path.Combine("d:", "45.bmp"), image);
                    int before = sim.HostFrames().Count;
                    Assert.Equal(0, dev.PImg(), "file sent");
                    var firstLine = Encoding.ASCII.GetBytes(QuarnDevice.BcdToString(image.Take(40).ToArray()));
                    var traced = sim.HostFrames().Skip(before).ToList();
                    Assert.Equal(3, traced.Count, "image lines");
                    Assert.True(traced[0].Matches(Frame(0x43, "/,0,", firstLine)), "first line " + traced[0]);
                }
            }
            finally
            {
                Directory.SetCurrentDirectory(previous);
                Directory.Delete(folder, true);
            }
        }

        static void ExpectFromFaultyDevice(string flag, ResultCode code, int timeout)
        {
            using (new Simulator(FaultyPort, flag))
            using (var dev = Open(FaultyPort, timeout))
            {
                Assert.Raises(code, () => dev.CardFrontSide(), flag + " CardFrontSide");
                Assert.Raises(code, () => dev.RequestStatus(), flag + " RequestStatus");
            }
        }

        [Test(NeedsSimulator = true)]
        static void DeviceAnswersDle() { ExpectFromFaultyDevice("--dle", ResultCode.LINK_ERR_DLE, TimeoutMs); }

        [Test(NeedsSimulator = true)]
        static void SilentDeviceTimesOut() { ExpectFromFaultyDevice("--silent", ResultCode.LINK_ERR_TIMEOUT, 100); }

        [Test(NeedsSimulator = true)]
        static void StatusByteIsSigned()
        {
            using (new Simulator(FaultyPort, "--status", "0x85"))
            using (var dev = Open(FaultyPort))
            {
                Assert.Equal(-123, dev.CardFrontSide(), "command status");
                Assert.Equal(-123, dev.RequestStatus().Status, "query status");
            }
        }

        // --- runner ---------------------------------------------------------

        static int Main()
        {
            int passed = 0, failed = 0, skipped = 0;
            var tests = typeof(Tests).GetMethods(BindingFlags.NonPublic | BindingFlags.Static)
                .Where(m => m.GetCustomAttributes(typeof(TestAttribute), false).Length > 0).ToList();
            bool needSimulator = tests.Any(m => ((TestAttribute)m.GetCustomAttributes(typeof(TestAttribute), false)[0]).NeedsSimulator);
            if (needSimulator && Simulator.Available) sim = new Simulator(Port);
            try
            {
                foreach (var test in tests)
                {
                    var attribute = (TestAttribute)test.GetCustomAttributes(typeof(TestAttribute), false)[0];
                    if (attribute.NeedsSimulator && sim == null)
                    {
                        skipped++;
                        Console.WriteLine("skip " + test.Name + ": QUARN_SIM does not name the simulator program");
                        continue;
                    }
                    var clock = System.Diagnostics.Stopwatch.StartNew();
                    try
                    {
                        test.Invoke(null, null);
                        passed++;
                        Console.WriteLine("ok   " + test.Name + " (" + clock.ElapsedMilliseconds + " ms)");
                    }
                    catch (TargetInvocationException e)
                    {
                        failed++;
                        Console.WriteLine("FAIL " + test.Name + " (" + clock.ElapsedMilliseconds + " ms): " + e.InnerException);
                    }
                }
            }
            finally
            {
                if (sim != null) sim.Dispose();
            }
            Console.WriteLine(passed + " passed, " + failed + " failed" + (skipped > 0 ? ", " + skipped + " skipped" : ""));
            return failed == 0 ? 0 : 1;
        }
    }
}
