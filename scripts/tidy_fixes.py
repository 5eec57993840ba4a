#!/usr/bin/env python3
"""Adjusts the renames clang-tidy exported before they are applied.

  tidy_fixes.py OUT_DIR FIXES.yaml...

- Acronyms keep their capitals, as the tree writes them: writePNG becomes
  WritePNG (not WritePng), mime_type MIMEType, ids IDs, JPEG kJPEG.
  clang-tidy's own spelling is kept where it is more than a change of case.
- A replacement whose old text is not the name being renamed is dropped:
  clang-tidy 16 rewrites an implicit lambda capture ([&], [=]) or a member
  used inside such a lambda into the new name.
- A name that begins with k keeps it: `key` becomes kKey, not kEy.
- A plural acronym stays one word: vertexIDs becomes vertex_ids.
- A fix reported by several files (one FIXES.yaml each) is applied once.
The result goes to OUT_DIR/fixes.yaml for clang-apply-replacements.
"""
import os
import re
import sys

import yaml


# Words written in capitals in a CamelCase name.
ACRONYMS = {
    "API", "ASCII", "CA", "CPU", "CRC", "CSV", "DPI", "GCP", "GIF", "HTML", "HTTP", "HTTPS", "ID", "IP",
    "JPEG", "JSON", "JWT", "MCP", "MIME", "PDF", "PEM", "PID", "PNG", "RGB", "RGBA", "RPC", "SDK", "SHA",
    "SSL", "SVG", "TCP", "TLS", "TTL", "UI", "URI", "URL", "USD", "UTC", "UTF8", "UTF16", "UUID", "XML",
    "ZIP",
}
WORDS = r"[A-Z]{2,}s(?![a-z])|[A-Z]+(?![a-z])|[A-Z]?[a-z0-9]+"


def squash(name):
    return name.replace("_", "").lower()


def camel_word(word):
    if word.upper() in ACRONYMS:
        return word.upper()
    if word.endswith("s") and word[:-1].upper() in ACRONYMS:
        return word[:-1].upper() + "s"
    return word[0].upper() + word[1:]


def camel(old):
    """old in CamelCase with its acronyms in capitals."""
    return "".join(camel_word(w) for w in re.findall(WORDS, old))


def preferred(old, new):
    """The name to write in place of old, or None to leave old alone."""
    if not old.replace("_", "").isalnum() or squash(new) not in (squash(old), "k" + squash(old)):
        return None
    if new[:1].isupper():
        keep = camel(old)
        return keep if squash(keep) == squash(new) else new
    if "_" in old or not new:
        return new
    prefixed = new.startswith("k") and len(new) > 1 and new[1].isupper()
    if prefixed and squash(new) == squash(old):
        prefixed = not (old.startswith("k") and len(old) > 1 and old[1].isupper())
        if prefixed:  # clang-tidy took old's own leading k for the prefix
            return "k" + old[0].upper() + old[1:]
    if prefixed:
        keep = "k" + old[0].upper() + old[1:]
    else:
        suffix = "_" if old.endswith("_") else ""
        words = re.findall(WORDS, old.rstrip("_"))
        keep = "_".join(w.lower() for w in words) + suffix
        return keep if squash(keep) == squash(new) else new
    return keep if keep.lower() == new.lower() else new


def main():
    out_dir, fixes_paths = sys.argv[1], sys.argv[2:]
    fixes = {"MainSourceFile": "", "Diagnostics": []}
    for path in fixes_paths:
        with open(path, encoding="utf-8") as f:
            fixes["Diagnostics"] += (yaml.safe_load(f) or {}).get("Diagnostics") or []
    sources = {}

    def text_at(path, offset, length):
        if path not in sources:
            with open(path, "rb") as f:
                sources[path] = f.read()
        return sources[path][offset:offset + length].decode("utf-8", "replace")

    seen = set()
    for diag in fixes.get("Diagnostics", []):
        message = diag.get("DiagnosticMessage", {})
        kept = []
        for r in message.get("Replacements", []) or []:
            # A header's fix comes once from every file that includes it; the
            # merged list is one unit to clang-apply-replacements, which would
            # take the copies for a conflict and skip the file.
            key = (r["FilePath"], r["Offset"], r["Length"], r["ReplacementText"])
            if key in seen:
                continue
            seen.add(key)
            old = text_at(r["FilePath"], r["Offset"], r["Length"])
            new = preferred(old, r["ReplacementText"])
            if new is None:
                print(f"tidy: kept {old!r} at {r['FilePath']}:{r['Offset']} (not {r['ReplacementText']!r})",
                      file=sys.stderr)
                continue
            r["ReplacementText"] = new
            kept.append(r)
        message["Replacements"] = kept
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "fixes.yaml"), "w", encoding="utf-8") as f:
        yaml.safe_dump(fixes, f, sort_keys=False, allow_unicode=True)


if __name__ == "__main__":
    main()
