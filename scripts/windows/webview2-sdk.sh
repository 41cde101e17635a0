#!/usr/bin/env bash
# Restores the WebView2 SDK (the NuGet package Microsoft.Web.WebView2) at the
# pinned version into a cache outside the clone, with the machine's dotnet
# tooling, and prints two lines:
#   include=<folder holding WebView2.h>
#   loader=<the x64 WebView2Loader.dll>
# A second run finds the cache and restores nothing.
set -euo pipefail

version=1.0.2903.40
cache_root=${DERVALON_WINDOWS_CACHE:-$HOME/.cache/dervalon-windows}
sdk=$cache_root/webview2-$version
package=$sdk/packages/microsoft.web.webview2/$version

if [[ ! -f $package/build/native/include/WebView2.h ]]; then
  command -v dotnet >/dev/null || {
    echo "webview2-sdk: dotnet is needed to restore Microsoft.Web.WebView2" >&2
    exit 1
  }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A project that only downloads the package: no build, no framework of its own.
  cat >"$work/restore.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
XML
  mkdir -p "$sdk"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$work/restore.csproj" --packages "$sdk/packages.partial" >&2
  rm -rf "$sdk/packages"
  mv "$sdk/packages.partial" "$sdk/packages"
fi

include=$package/build/native/include
loader=$package/build/native/x64/WebView2Loader.dll
for wanted in "$include/WebView2.h" "$loader"; do
  [[ -f $wanted ]] || {
    echo "webview2-sdk: $wanted is missing from the restored package" >&2
    exit 1
  }
done
echo "include=$include"
echo "loader=$loader"
