# The steps of install.cmd that need Windows PowerShell: the settings file connection.json (kept
# when valid, otherwise made anew from the system's cryptographic generator, readable by the
# current user alone), and the native messaging host manifest, written as UTF-8 JSON.
# install.cmd passes its values in the environment, so that no path goes through cmd's quoting or
# code page:
#   QUORVANE_ROOT          the install root (absolute)
#   QUORVANE_TARGET        the installed executable, as the manifest names it
#   QUORVANE_MANIFEST      where the manifest goes
#   QUORVANE_HOST          the native host's name
#   QUORVANE_EXTENSION_ID  the extension allowed to start the host
#   QUORVANE_CHECK         1: write nothing; report the state of both files, one line each
# Exit status 0 when done (or, with QUORVANE_CHECK, when nothing is missing); otherwise 1 with
# one sentence on standard error.
$ErrorActionPreference = 'Stop'
$utf8 = New-Object Text.UTF8Encoding $false
$settingsPath = Join-Path $env:QUORVANE_ROOT 'connection.json'

# The connector's own rules: a JSON object without a byte-order mark whose "channel" is 40 and
# "secret" 64 lower-case hexadecimal digits, and whose optional "clients" is an array of strings.
function Test-Settings([string]$path) {
  if (-not [IO.File]::Exists($path)) { return $false }
  try {
    $bytes = [IO.File]::ReadAllBytes($path)
    if ($bytes.Length -ge 3 -and $bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF) {
      return $false
    }
    $text = (New-Object Text.UTF8Encoding($false, $true)).GetString($bytes)
    $value = $text | ConvertFrom-Json
    if (-not ($value -is [Management.Automation.PSCustomObject])) { return $false }
    # Member names compare case-sensitively, as the connector compares them.
    $members = New-Object 'System.Collections.Generic.Dictionary[string,object]'
    foreach ($member in $value.PSObject.Properties) { $members[$member.Name] = $member.Value }
    foreach ($rule in @(@('channel', '^[0-9a-f]{40}\z'), @('secret', '^[0-9a-f]{64}\z'))) {
      if (-not $members.ContainsKey($rule[0])) { return $false }
      $field = $members[$rule[0]]
      if (-not ($field -is [string]) -or $field -cnotmatch $rule[1]) { return $false }
    }
    if ($members.ContainsKey('clients')) {
      $clients = $members['clients']
      if ($null -eq $clients -or -not ($clients -is [array])) { return $false }
      foreach ($client in $clients) { if (-not ($client -is [string])) { return $false } }
    }
    return $true
  } catch {
    return $false
  }
}

# Full control for the current user, nothing for anyone else, nothing inherited.
function New-UserOnlySecurity {
  $security = New-Object Security.AccessControl.FileSecurity
  $security.SetAccessRuleProtection($true, $false)
  $user = [Security.Principal.WindowsIdentity]::GetCurrent().User
  $rule = New-Object Security.AccessControl.FileSystemAccessRule($user, 'FullControl', 'Allow')
  $security.AddAccessRule($rule)
  return $security
}

function Write-NewSettings([string]$path) {
  $random = New-Object byte[] 52
  $generator = [Security.Cryptography.RandomNumberGenerator]::Create()
  $generator.GetBytes($random)
  $generator.Dispose()
  $hex = -join ($random | ForEach-Object { $_.ToString('x2') })
  $json = '{"channel":"' + $hex.Substring(0, 40) + '","secret":"' + $hex.Substring(40, 64) +
    '","clients":[]}'
  # Made with its final access rules, then moved into place in one step.
  $temporary = "$path.new"
  $stream = [IO.File]::Create($temporary, 4096, [IO.FileOptions]::None, (New-UserOnlySecurity))
  try {
    $bytes = $utf8.GetBytes($json)
    $stream.Write($bytes, 0, $bytes.Length)
  } finally {
    $stream.Dispose()
  }
  Move-Item -LiteralPath $temporary -Destination $path -Force
}

function Get-Manifest {
  return [ordered]@{
    name            = $env:QUORVANE_HOST
    description     = 'Chrome Quorvane connector'
    path            = $env:QUORVANE_TARGET
    type            = 'stdio'
    allowed_origins = @("chrome-extension://$($env:QUORVANE_EXTENSION_ID)/")
  }
}

function Test-Manifest([string]$path) {
  if (-not [IO.File]::Exists($path)) { return $false }
  try {
    $found = [IO.File]::ReadAllText($path, $utf8) | ConvertFrom-Json
    $wanted = Get-Manifest
    return $found.name -ceq $wanted.name -and $found.type -ceq 'stdio' -and
      $found.path -eq $wanted.path -and @($found.allowed_origins) -ccontains $wanted.allowed_origins[0]
  } catch {
    return $false
  }
}

try {
  if ($env:QUORVANE_EXTENSION_ID -cnotmatch '^[a-p]{32}\z') {
    throw "An extension id is 32 letters a-p, not '$($env:QUORVANE_EXTENSION_ID)'."
  }
  if ($env:QUORVANE_CHECK -eq '1') {
    $missing = 0
    if (Test-Settings $settingsPath) {
      Write-Output "ok       settings $settingsPath"
    } else {
      Write-Output "MISSING  valid settings at $settingsPath"
      Write-Output "         -> run install.cmd again: it replaces an invalid file"
      $missing++
    }
    if (Test-Manifest $env:QUORVANE_MANIFEST) {
      Write-Output "ok       host manifest $($env:QUORVANE_MANIFEST)"
    } else {
      Write-Output "MISSING  a host manifest at $($env:QUORVANE_MANIFEST) that starts $($env:QUORVANE_TARGET) for chrome-extension://$($env:QUORVANE_EXTENSION_ID)/"
      Write-Output "         -> run install.cmd again"
      $missing++
    }
    if ($missing -gt 0) { exit 1 }
    exit 0
  }
  if (-not (Test-Settings $settingsPath)) { Write-NewSettings $settingsPath }
  # A kept file gets the same access rules: under a root outside the profile it may have
  # inherited read access for every user of the machine.
  [IO.File]::SetAccessControl($settingsPath, (New-UserOnlySecurity))
  $manifest = (Get-Manifest) | ConvertTo-Json
  [IO.File]::WriteAllText($env:QUORVANE_MANIFEST, $manifest, $utf8)
  exit 0
} catch {
  [Console]::Error.WriteLine("Chrome Quorvane: $($_.Exception.Message)")
  exit 1
}
