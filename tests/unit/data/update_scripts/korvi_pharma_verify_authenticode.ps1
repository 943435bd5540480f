# Checks that every code file of a Korvi Pharma program folder (each .exe and
# .dll, and the module data\app.so) carries a valid signature of the expected
# publisher.
param(
    [Parameter(Mandatory = $true)][string]$AppDir,
    [Parameter(Mandatory = $true)][string]$ExpectedThumbprint
)
$ErrorActionPreference = 'Stop'

function Get-NormalizedThumbprint([string]$Value) {
    return ($Value -replace '[\s:\-]', '').ToUpperInvariant()
}

try {
    $expected = Get-NormalizedThumbprint $ExpectedThumbprint
    if ($expected -notmatch '^[0-9A-F]{40}$') {
        [Console]::Error.WriteLine('AUTHENTICODE_EXPECTED_THUMBPRINT_INVALID')
        exit 40
    }
    $exe = Join-Path $AppDir 'korvi_pharma_management.exe'
    $module = Join-Path $AppDir 'data\app.so'
    if (-not (Test-Path -LiteralPath $exe -PathType Leaf)) {
        [Console]::Error.WriteLine('AUTHENTICODE_EXE_NOT_FOUND')
        exit 44
    }
    if (-not (Test-Path -LiteralPath $module -PathType Leaf)) {
        [Console]::Error.WriteLine('AUTHENTICODE_EXE_NOT_FOUND=data\app.so')
        exit 44
    }
    $files = @(Get-ChildItem -LiteralPath $AppDir -Recurse -File | Where-Object { @('.exe', '.dll') -contains $_.Extension.ToLowerInvariant() } | ForEach-Object { $_.FullName })
    $files += (Resolve-Path -LiteralPath $module).ProviderPath
    foreach ($file in $files) {
        $signature = Get-AuthenticodeSignature -LiteralPath $file
        if ($signature.Status -ne 'Valid') {
            [Console]::Error.WriteLine('AUTHENTICODE_STATUS_INVALID=' + $signature.Status + ' FILE=' + $file)
            exit 41
        }
        if ($null -eq $signature.SignerCertificate) {
            [Console]::Error.WriteLine('AUTHENTICODE_SIGNER_CERTIFICATE_MISSING FILE=' + $file)
            exit 42
        }
        if ((Get-NormalizedThumbprint $signature.SignerCertificate.Thumbprint) -ne $expected) {
            [Console]::Error.WriteLine('AUTHENTICODE_PUBLISHER_THUMBPRINT_MISMATCH FILE=' + $file)
            exit 43
        }
    }
    Write-Output ('AUTHENTICODE_PUBLISHER_VERIFIED FILES=' + $files.Count)
    exit 0
} catch {
    [Console]::Error.WriteLine('AUTHENTICODE_CHECK_FAILED=' + $_.Exception.Message)
    exit 45
}
