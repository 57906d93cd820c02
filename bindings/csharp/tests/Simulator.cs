// Runs the device simulator on a pseudo-terminal for the duration of a test.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;

namespace Quarn.Tests
{
    /// <summary>A command frame as the trace shows it: all its bytes, or the first of them.</summary>
    sealed class TracedFrame
    {
        public byte[] Shown;
        public bool Cut;
        public bool BccOk;

        public bool Matches(byte[] frame)
        {
            if (!BccOk || frame.Length < Shown.Length || (!Cut && frame.Length != Shown.Length)) return false;
            return frame.Take(Shown.Length).SequenceEqual(Shown);
        }

        public override string ToString()
        {
            return "[" + BitConverter.ToString(Shown) + (Cut ? " ..." : "") + "] BCC " + (BccOk ? "ok" : "wrong");
        }
    }

    /// <summary>A simulator process whose pty is behind a symlink that COM&lt;port&gt; is mapped to.</summary>
    sealed class Simulator : IDisposable
    {
        const int StartLimitMs = 5000;
        // "host> frame 53 CardFrontSide; BCC ok [02 53 03 50]"; the bytes of a long frame end in "...".
        static readonly Regex HostFrame = new Regex(@"host> frame .*; BCC (\w+).*\[([0-9A-F ]+?)( \.\.\.)?\]$",
                                                    RegexOptions.Multiline);

        readonly string folder;
        readonly string outputPath;
        readonly string errorPath;
        readonly Process process;

        public static string Program { get { return Environment.GetEnvironmentVariable("QUARN_SIM") ?? ""; } }
        public static bool Available { get { return Program != "" && File.Exists(Program); } }

        public Simulator(int port, params string[] flags)
        {
            folder = Path.Combine(Path.GetTempPath(), "quarn-sim-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            Link = Path.Combine(folder, "com" + port);
            outputPath = Path.Combine(folder, "stdout");
            errorPath = Path.Combine(folder, "stderr");
            // The shell hands the trace to files and becomes the simulator: what the simulator
            // wrote before it answered a frame is there once the call returns, and no pipe
            // nor reader thread is left to drain.
            var info = new ProcessStartInfo("/bin/sh",
                "-c \"exec \\\"$0\\\" \\\"$@\\\" >\\\"$SIM_OUT\\\" 2>\\\"$SIM_ERR\\\"\" " +
                Program + " --link " + Link + " --hex " + string.Join(" ", flags))
            {
                UseShellExecute = false,
            };
            info.EnvironmentVariables["SIM_OUT"] = outputPath;
            info.EnvironmentVariables["SIM_ERR"] = errorPath;
            process = Process.Start(info);
            Pty = AwaitStart();
            // The library resolves COM<port> through this variable when it opens the port.
            Environment.SetEnvironmentVariable("QUARN_COM" + port, Link);
        }

        /// <summary>The pty's path, which the simulator prints once the device listens on it.</summary>
        string AwaitStart()
        {
            var clock = Stopwatch.StartNew();
            while (clock.ElapsedMilliseconds < StartLimitMs)
            {
                var output = Read(outputPath);
                if (output.Contains("\n") && File.Exists(Link)) return output.Split('\n')[0].Trim();
                if (process.HasExited) break;
                Thread.Sleep(10);
            }
            var errors = Read(errorPath);
            Dispose();
            throw new InvalidOperationException("the simulator did not start: " + errors);
        }

        static string Read(string path)
        {
            try
            {
                using (var stream = new FileStream(path, FileMode.Open, FileAccess.Read, FileShare.ReadWrite))
                using (var reader = new StreamReader(stream))
                    return reader.ReadToEnd();
            }
            catch (FileNotFoundException) { return ""; }
        }

        public string Link { get; private set; }
        public string Pty { get; private set; }

        /// <summary>Every command frame the device has received so far.</summary>
        public List<TracedFrame> HostFrames()
        {
            return HostFrame.Matches(Read(outputPath)).Cast<Match>().Select(m => new TracedFrame
            {
                BccOk = m.Groups[1].Value == "ok",
                Shown = m.Groups[2].Value.Split(' ').Select(h => Convert.ToByte(h, 16)).ToArray(),
                Cut = m.Groups[3].Success,
            }).ToList();
        }

        public void Dispose()
        {
            try
            {
                if (!process.HasExited) process.Kill();
                process.WaitForExit(StartLimitMs);
            }
            catch (InvalidOperationException) { }
            process.Dispose();
            try { Directory.Delete(folder, true); } catch (IOException) { }
        }
    }
}
