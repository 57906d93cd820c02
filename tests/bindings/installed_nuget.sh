#!/bin/sh
# The NuGet package as a user gets it: the build installed into a fresh
# prefix, the .nupkg from there unpacked, a consumer compiled against its
# lib/ assembly alone, laid out as a build of the package's user lays out
# its output (the assembly with its related files, and the runtimes folder
# that build/QuarnDll.targets copies), and run under Mono against the
# simulator with the package's linux-x64 library. A second layout without
# the runtimes folder must give QuarnException for the missing library.
#   installed_nuget.sh BUILD WORK MCS MONO VERSION CONSUMER WITH_SIM SIM
set -eu
build=$1 work=$2 mcs=$3 mono=$4 version=$5 consumer=$6 with_sim=$7 sim=$8
rm -rf "$work"
mkdir -p "$work/package" "$work/app" "$work/bare"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
nupkg="$work/prefix/share/QuarnDll/bindings/dotnet/QuarnDll.$version.nupkg"
(cd "$work/package" && cmake -E tar xf "$nupkg")
lib="$work/package/lib/netstandard2.0"
for app in "$work/app" "$work/bare"; do
    "$mcs" -nologo -warnaserror -r:"$lib/Quarn.dll" -out:"$app/Consumer.exe" "$consumer"
    cp "$lib"/* "$app"
done
cp -r "$work/package/runtimes" "$work/app/runtimes"
unset LD_LIBRARY_PATH
"$with_sim" "$sim" "$mono" --debug "$work/app/Consumer.exe" cycle "$version"
"$mono" --debug "$work/bare/Consumer.exe" missing
