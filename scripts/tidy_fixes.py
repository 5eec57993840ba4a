#!/usr/bin/env python3
"""Adjusts the renames clang-tidy exported before they are applied.

  tidy_fixes.py FIXES.yaml OUT_DIR

- Acronyms keep their capitals, as the tree writes them: writePNG becomes
  WritePNG (not WritePng), JPEG becomes kJPEG. clang-tidy's own spelling is
  kept where it is more than a change of case.
- A replacement whose old text is not the name being renamed is dropped:
  clang-tidy 16 rewrites an implicit lambda capture ([&], [=]) or a member
  used inside such a lambda into the new name.
- A name that begins with k keeps it: `key` becomes kKey, not kEy.
- A plural acronym stays one word: vertexIDs becomes vertex_ids.
- A fix reported by several files is applied once.
The result goes to OUT_DIR/fixes.yaml for clang-apply-replacements.
"""
import os
import re
import sys

import yaml


def squash(name):
    return name.replace("_", "").lower()


def preferred(old, new):
    """The name to write in place of old, or None to leave old alone."""
    if not old.replace("_", "").isalnum() or squash(new) not in (squash(old), "k" + squash(old)):
        return None
    if "_" in old or not new:
        return new
    prefixed = new.startswith("k") and len(new) > 1 and new[1].isupper()
    if prefixed and squash(new) == squash(old):
        prefixed = not (old.startswith("k") and len(old) > 1 and old[1].isupper())
        if prefixed:  # clang-tidy took old's own leading k for the prefix
            return "k" + old[0].upper() + old[1:]
    if prefixed:
        keep = "k" + old[0].upper() + old[1:]
    elif new[0].isupper():
        keep = old[0].upper() + old[1:]
    else:
        suffix = "_" if old.endswith("_") else ""
        words = re.findall(r"[A-Z]{2,}s(?![a-z])|[A-Z]+(?![a-z])|[A-Z]?[a-z0-9]+", old.rstrip("_"))
        keep = "_".join(w.lower() for w in words) + suffix
        return keep if squash(keep) == squash(new) else new
    return keep if keep.lower() == new.lower() else new


def main():
    fixes_path, out_dir = sys.argv[1], sys.argv[2]
    with open(fixes_path, encoding="utf-8") as f:
        fixes = yaml.safe_load(f) or {}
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
