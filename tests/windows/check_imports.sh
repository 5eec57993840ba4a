#!/usr/bin/env bash
# check_imports.sh OBJDUMP PROGRAM.exe: fails when the program imports a DLL
# that is not part of Windows itself (a MinGW runtime, a dependency left
# dynamic): it must run on a bare Windows.
set -euo pipefail
objdump=$1 program=$2
system_dlls=" advapi32.dll bcrypt.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll
  normaliz.dll ntdll.dll ole32.dll oleaut32.dll secur32.dll shell32.dll user32.dll
  userenv.dll wldap32.dll ws2_32.dll "
dump=$("$objdump" -p "$program") || { echo "objdump -p $program failed"; exit 1; }
dlls=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump" | tr -d '\r')
[ -n "$dlls" ] || { echo "no imports found in $program: not a PE program?"; exit 1; }
foreign=()
while read -r dll; do
  echo "imports $dll"
  lower=${dll,,}
  if [[ "$system_dlls" != *[[:space:]]"$lower"[[:space:]]* && "$lower" != api-ms-win-* ]]; then
    foreign+=("$dll")
  fi
done <<<"$dlls"
if ((${#foreign[@]})); then
  echo "$program imports non-system DLLs: ${foreign[*]}"; exit 1
fi
