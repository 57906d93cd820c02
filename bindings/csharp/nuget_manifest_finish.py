"""Writes into a packed .nupkg's manifest what Debian's nuget (2.8) cannot.

That nuget checks a nuspec against a schema older than the <license>
element and refuses it, and it writes a netstandard2.0 dependency group as
"Unsupported0.0". The package is packed without both, and they are put into
the packed manifest afterwards, where NuGet clients read them.

    nuget_manifest_finish.py PACKAGE
"""
import os
import sys
import zipfile

LICENSE = '<license type="expression">MIT</license>'
DEPENDENCIES = '<dependencies>\n      <group targetFramework=".NETStandard2.0" />\n    </dependencies>'


def finished(text: str) -> str:
    for element, after in ((LICENSE, "</requireLicenseAcceptance>"), (DEPENDENCIES, "</tags>")):
        if element in text:
            continue
        if after not in text:
            sys.exit(f"nuget_manifest_finish: no {after} in the manifest")
        text = text.replace(after, f"{after}\n    {element}", 1)
    return text


package = sys.argv[1]
rewritten = package + ".tmp"
with zipfile.ZipFile(package) as source, zipfile.ZipFile(rewritten, "w", zipfile.ZIP_DEFLATED) as target:
    for entry in source.infolist():
        data = source.read(entry)
        if entry.filename.endswith(".nuspec"):
            data = finished(data.decode("utf-8")).encode("utf-8")
        target.writestr(entry, data)
os.replace(rewritten, package)
