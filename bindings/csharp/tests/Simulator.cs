// Runs the device simulator on a pseudo-terminal for the duration of a test.
using System;
using System.Diagnostics;
using System.IO;
using System.Text;
using System.Threading;

namespace Quarn.Tests
{
    /// <summary>A simulator process whose pty is behind a symlink that COM&lt;port&gt; is mapped to.</summary>
    sealed class Simulator : IDisposable
    {
        const int StartLimitMs = 5000;

        readonly string folder;
        readonly Process process;
        readonly StringBuilder errors = new StringBuilder();
        readonly ManualResetEvent started = new ManualResetEvent(false);
        string firstLine;

        public static string Program { get { return Environment.GetEnvironmentVariable("QUARN_SIM") ?? ""; } }
        public static bool Available { get { return Program != "" && File.Exists(Program); } }

        public Simulator(int port, params string[] flags)
        {
            folder = Path.Combine(Path.GetTempPath(), "quarn-sim-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            Link = Path.Combine(folder, "com" + port);
            var info = new ProcessStartInfo(Program, "--link " + Link + " " + string.Join(" ", flags))
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            process = new Process { StartInfo = info };
            // Both streams are drained as they come: a trace that nobody reads must not block the simulator.
            process.OutputDataReceived += (sender, e) =>
            {
                if (e.Data != null && firstLine == null) { firstLine = e.Data; started.Set(); }
            };
            process.ErrorDataReceived += (sender, e) => { if (e.Data != null) lock (errors) errors.AppendLine(e.Data); };
            process.Exited += (sender, e) => started.Set();
            process.EnableRaisingEvents = true;
            process.Start();
            process.BeginOutputReadLine();
            process.BeginErrorReadLine();
            if (!started.WaitOne(StartLimitMs) || firstLine == null)
            {
                Dispose();
                throw new InvalidOperationException("the simulator did not start: " + Errors);
            }
            Pty = firstLine.Trim();
            // The library resolves COM<port> through this variable when it opens the port.
            Environment.SetEnvironmentVariable("QUARN_COM" + port, Link);
        }

        public string Link { get; private set; }
        public string Pty { get; private set; }
        public string Errors { get { lock (errors) return errors.ToString(); } }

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
