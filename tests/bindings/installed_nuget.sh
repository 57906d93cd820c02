#!/bin/sh
# The NuGet package as a user gets it: the build installed into a fresh
# prefix and the .nupkg from there unpacked.
# - A .NET Framework project of a package user (nuget/Consumer.csproj: the
#   package's lib/ assembly and its build/QuarnDll.targets) is built by
#   xbuild, whose compiler is Mono's mcs, and run under Mono against the
#   simulator with the package's linux-x64 library for a card cycle.
# - The consumer compiled by mcs against the lib/ assembly alone, without
#   the runtimes folder, must get QuarnException for the missing library.
#   installed_nuget.sh BUILD WORK MCS XBUILD MONO VERSION CONSUMER_DIR WITH_SIM SIM
set -eu
# A sanitizer runtime preloaded for the library goes to the programs that
# load it, not to the tools that build and unpack.
preload=${LD_PRELOAD:-}
unset LD_PRELOAD
build=$1 work=$2 mcs=$3 xbuild=$4 mono=$5 version=$6 consumer=$7 with_sim=$8 sim=$9
# xbuild compiles a v4.5 project against Mono's reference assemblies, which
# come with mono-devel, not with xbuild; without them mcs stops at CS0518.
references=$(readlink -m "$(dirname "$(readlink -f "$mono")")/../lib/mono/4.5-api/mscorlib.dll")
if [ ! -f "$references" ]; then
    echo "installed_nuget: xbuild lacks the .NET 4.5 reference assemblies ($references):" \
         "apt-get install mono-devel (scripts/setup --tests installs it)" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work/package" "$work/project" "$work/bare"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# QuarnDll.<version>.nupkg, or <version>-linux when the build had no Windows DLLs.
set -- "$work"/prefix/share/QuarnDll/bindings/dotnet/QuarnDll.*.nupkg
[ $# -eq 1 ] && [ -f "$1" ] || { echo "installed_nuget: want one .nupkg, found: $*" >&2; exit 1; }
nupkg=$1
(cd "$work/package" && cmake -E tar xf "$nupkg")
lib="$work/package/lib/netstandard2.0"
unset LD_LIBRARY_PATH

cp "$consumer/Consumer.cs" "$consumer/Consumer.csproj" "$work/project"
"$xbuild" /nologo /verbosity:minimal /p:PackageDir="$work/package" /p:OutputPath="$work/project/bin/" \
    "$work/project/Consumer.csproj"
"$with_sim" "$sim" env ${preload:+LD_PRELOAD=$preload} "$mono" --debug "$work/project/bin/Consumer.exe" cycle "$version"

"$mcs" -nologo -warnaserror -r:"$lib/Quarn.dll" -out:"$work/bare/Consumer.exe" "$consumer/Consumer.cs"
cp "$lib"/* "$work/bare"
env ${preload:+LD_PRELOAD=$preload} "$mono" --debug "$work/bare/Consumer.exe" missing
