// Finds the native library of the process's bitness and makes the
// declarations in QuarnDll bind to it.
//
// .NET (Core) finds runtimes/<rid>/native/ through the application's
// deps.json; .NET Framework does not look there, so on Windows the loader
// loads runtimes/win-x86/native/QuarnDll.dll or runtimes/win-x64/native/
// QuarnDll.dll itself, and every [DllImport("QuarnDll")] binds to the module
// already loaded under that name. Mono on Linux maps the name to
// runtimes/linux-x64/native/libQuarnDll.so through Quarn.dll.config.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Quarn
{
    static class LibraryLoader
    {
        static readonly object Gate = new object();
        static bool attempted;
        static bool linked;
        static QuarnException problem;

        public static bool IsWindows
        {
            get { return Path.DirectorySeparatorChar == '\\'; }
        }

        public static string FileName(bool windows)
        {
            return windows ? "QuarnDll.dll" : "libQuarnDll.so";
        }

        /// <summary>The runtime identifier of the package folder for a process.</summary>
        public static string RuntimeId(bool windows, int pointerSize)
        {
            if (windows) return pointerSize == 8 ? "win-x64" : "win-x86";
            return pointerSize == 8 ? "linux-x64" : "linux-x86";
        }

        /// <summary>
        /// Where the library may be, in order: the runtimes folder beside the
        /// assembly (an application's output), the package's own runtimes folder
        /// when the assembly runs from lib/&lt;framework&gt;/, and beside the assembly.
        /// </summary>
        public static IList<string> Candidates(string assemblyDir, bool windows, int pointerSize)
        {
            string native = Path.Combine(Path.Combine("runtimes", RuntimeId(windows, pointerSize)), "native");
            string file = FileName(windows);
            var found = new List<string> { Path.Combine(Path.Combine(assemblyDir, native), file) };
            var lib = Directory.GetParent(assemblyDir);
            if (lib != null && lib.Name == "lib" && lib.Parent != null)
                found.Add(Path.Combine(Path.Combine(lib.Parent.FullName, native), file));
            found.Add(Path.Combine(assemblyDir, file));
            return found;
        }

        /// <summary>
        /// The first candidate that exists, or null when none does (the
        /// runtime's own search then applies). A library built for another
        /// bitness than the process raises QuarnException.
        /// </summary>
        public static string Choose(string assemblyDir, bool windows, int pointerSize)
        {
            foreach (var path in Candidates(assemblyDir, windows, pointerSize))
            {
                if (!File.Exists(path)) continue;
                int bits = BinaryBits(path);
                if (bits != 0 && bits != pointerSize * 8)
                    throw new QuarnException(path + " is a " + bits + "-bit library and this process is a " +
                        (pointerSize * 8) + "-bit process, which cannot load it: use the " + RuntimeId(windows, pointerSize) +
                        " library, or run the application as a " + bits + "-bit process");
                return path;
            }
            return null;
        }

        /// <summary>32 or 64 from a PE or ELF header; 0 when the file is neither.</summary>
        public static int BinaryBits(string path)
        {
            var head = new byte[4096];
            int length;
            using (var stream = File.OpenRead(path)) length = stream.Read(head, 0, head.Length);
            if (length >= 0x40 && head[0] == 'M' && head[1] == 'Z')
            {
                int pe = BitConverter.ToInt32(head, 0x3C);
                if (pe >= 0 && pe + 6 <= length && head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 && head[pe + 3] == 0)
                {
                    int machine = BitConverter.ToUInt16(head, pe + 4);
                    if (machine == 0x014C) return 32;
                    if (machine == 0x8664 || machine == 0xAA64) return 64;
                }
                return 0;
            }
            if (length >= 5 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
                return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
            return 0;
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string path);

        /// <summary>Loads the library once; a problem is kept for Check to report.</summary>
        public static void Load()
        {
            lock (Gate)
            {
                if (attempted) return;
                attempted = true;
                try
                {
                    // The application's folder too, for hosts that run a shadow copy of the assembly.
                    string dir = Path.GetDirectoryName(typeof(LibraryLoader).Assembly.Location) ?? "";
                    string path = Choose(dir, IsWindows, IntPtr.Size) ??
                                  Choose(AppDomain.CurrentDomain.BaseDirectory, IsWindows, IntPtr.Size);
                    if (path != null && IsWindows && LoadLibraryW(path) == IntPtr.Zero)
                        problem = new QuarnException("cannot load " + path + ": Windows error " + Marshal.GetLastWin32Error());
                }
                catch (QuarnException e) { problem = e; }
                catch (IOException) { }
                catch (UnauthorizedAccessException) { }
            }
        }

        /// <summary>Raises QuarnException when the library is missing or of the wrong bitness.</summary>
        public static void Check()
        {
            Load();
            if (problem != null) throw problem;
            if (linked) return;
            try
            {
                Marshal.Prelink(typeof(QuarnDll).GetMethod("XorCheck"));
                linked = true;
            }
            catch (DllNotFoundException e)
            {
                throw new QuarnException("the QuarnDll library was not found: " + FileName(IsWindows) + " belongs in runtimes/" +
                    RuntimeId(IsWindows, IntPtr.Size) + "/native/ or beside the application (" + e.Message + ")", e);
            }
            catch (BadImageFormatException e)
            {
                throw new QuarnException("the QuarnDll library found is not one a " + (IntPtr.Size * 8) +
                    "-bit process can load: use the " + RuntimeId(IsWindows, IntPtr.Size) + " library", e);
            }
        }
    }
}
