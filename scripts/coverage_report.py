#!/usr/bin/env python3
"""Turns gcovr's JSON into a line and branch table a file of src/ and the
list of functions that no test runs.

Usage: coverage_report.py GCOVR_JSON REPOSITORY TABLE_OUT FUNCTIONS_OUT
"""
import json
import os
import re
import sys


def merge(files, repository):
    """Merges the counts of each source file, whatever path it was reached by:
    a header is seen both in src/ and through its library's include root."""
    merged = {}
    for entry in files:
        name = os.path.relpath(os.path.realpath(os.path.join(repository, entry["file"])),
                               repository)
        lines, functions = merged.setdefault(name, ({}, {}))
        for line in entry["lines"]:
            if line.get("gcovr/noncode") or line.get("gcovr/excluded"):
                continue
            count, branches = lines.get(line["line_number"], (0, []))
            taken = [b["count"] for b in line["branches"]]
            if branches and len(branches) == len(taken):
                taken = [a + b for a, b in zip(branches, taken)]
            elif branches:
                taken = branches
            lines[line["line_number"]] = (count + line["count"], taken)
        for function in entry["functions"]:
            key = (function["lineno"], function["name"])
            functions[key] = functions.get(key, 0) + function["execution_count"]
    return merged


ALIASES = {
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >":
        "std::string",
    "std::basic_string_view<char, std::char_traits<char> >": "std::string_view",
}


def short_name(function):
    """The name as a person would write it: standard strings by their
    usual names and a long parameter list, such as a lambda's enclosing
    function's, as (...)."""
    for long, short in ALIASES.items():
        function = function.replace(long, short)
    out, depth, start = [], 0, 0
    for at, c in enumerate(function):
        if c == "(":
            depth += 1
            if depth == 1:
                start = at
        elif c == ")":
            depth -= 1
            if depth == 0:
                inside = function[start + 1:at]
                out.append("(...)" if len(inside) > 60 else "(" + inside + ")")
            continue
        if depth == 0:
            out.append(c)
    return "".join(out)


EXPLAINED = re.compile(r"^\s*//\s*Never counted\b")


def explanation(repository, name, line):
    """The comment right above line `line` of the file, where it begins a
    line with "Never counted", saying why no test's counts show it; else
    None."""
    try:
        with open(os.path.join(repository, name), encoding="utf-8") as source:
            lines = source.read().split("\n")
    except OSError:
        return None
    at = line - 2
    while at >= 0 and lines[at].lstrip().startswith("template"):
        at -= 1
    block = []
    while at >= 0 and lines[at].lstrip().startswith("//"):
        block.insert(0, lines[at].strip().lstrip("/").strip())
        at -= 1
    for k, text in enumerate(block):
        if EXPLAINED.match("// " + text):
            return " ".join(block[k:])
    return None


def percent(part, whole):
    return f"{100.0 * part / whole:5.1f}%" if whole else "    -"


def main():
    gcovr_json, repository, table_out, functions_out = sys.argv[1:5]
    with open(gcovr_json, encoding="utf-8") as source:
        merged = merge(json.load(source)["files"], repository)

    rows = []
    totals = [0, 0, 0, 0]
    unrun = []
    explained = []
    for name in sorted(merged):
        lines, functions = merged[name]
        counts = [
            sum(1 for count, _ in lines.values() if count),
            len(lines),
            sum(1 for _, taken in lines.values() for count in taken if count),
            sum(len(taken) for _, taken in lines.values()),
        ]
        totals = [a + b for a, b in zip(totals, counts)]
        rows.append((name, counts))
        for (line, function), count in sorted(functions.items()):
            if count:
                continue
            why = explanation(repository, name, line)
            place = f"{name}:{line}: {short_name(function)}"
            if why:
                explained.append(f"{place}\n    {why}")
            else:
                unrun.append(place)
    rows.append(("TOTAL", totals))

    width = max(len(name) for name, _ in rows)
    table = [f"{'File':<{width}}  {'Lines':>11} {'':>6}  {'Branches':>11} {'':>6}",
             "-" * (width + 40)]
    for name, (run, lines, taken, branches) in rows:
        if name == "TOTAL":
            table.append("-" * (width + 40))
        table.append(f"{name:<{width}}  {run:>5}/{lines:<5} {percent(run, lines)}  "
                     f"{taken:>5}/{branches:<5} {percent(taken, branches)}")
    with open(table_out, "w", encoding="utf-8") as out:
        out.write("\n".join(table) + "\n")
    with open(functions_out, "w", encoding="utf-8") as out:
        out.write("".join(f"{line}\n" for line in unrun) or "(none)\n")
        if explained:
            out.write("\nRun by no test's counts, and the comment above each says why:\n")
            out.write("".join(f"{line}\n" for line in explained))


if __name__ == "__main__":
    main()
