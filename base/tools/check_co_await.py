#!/usr/bin/env python3
"""Flags what g++ 12 destroys twice inside a co_await expression: a braced or aggregate
temporary (`co_await send(Message{.content = t})`, `co_await f({1, 2})`) and a capturing
lambda (`co_await run_blocking([s] { ... })`). Name such a value first.

  check_co_await.py ROOT...      scans every C++ file below the roots; exit 1 on a finding
  check_co_await.py --self-test  checks the checker on planted examples
"""

import os
import re
import sys

SKIP_DIRS = {"build", "node_modules", ".git", "third_party", "dist"}
SOURCE_EXT = (".cpp", ".cc", ".h", ".hpp")


def strip_code(text):
    """Blanks comments, string and character literals, keeping offsets and newlines."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            blank(i + 1, j)
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"))):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            blank(i + 1, j - 1)
            i = j
        else:
            i += 1
    return "".join(out)


OPEN = {"(": ")", "[": "]", "{": "}"}
IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")


def skip_ws(code, i):
    while i < len(code) and code[i].isspace():
        i += 1
    return i


def match_close(code, i):
    """Index just past the bracket group that opens at i (unbalanced: end of text)."""
    stack = [OPEN[code[i]]]
    j = i + 1
    while j < len(code) and stack:
        ch = code[j]
        if ch in OPEN:
            stack.append(OPEN[ch])
        elif ch in ")]}":
            if ch != stack[-1]:
                return len(code)
            stack.pop()
        j += 1
    return j


def template_args_end(code, i):
    """i is at '<' after a name: the index past the matching '>' when it looks like a
    template argument list, else None."""
    depth = 0
    j = i
    while j < len(code):
        ch = code[j]
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
            if depth == 0:
                return j + 1
        elif ch in OPEN:
            j = match_close(code, j)
            continue
        elif ch in ";{}|&=" or (ch == ")" and depth > 0):
            return None
        j += 1
    return None


def operand_span(code, i):
    """The postfix expression that starts at i (after `co_await`): (start, end)."""
    i = skip_ws(code, i)
    start = i
    j = i
    expect_name = True
    while j < len(code):
        j = skip_ws(code, j)
        if j >= len(code):
            break
        ch = code[j]
        if ch in "([{":
            j = match_close(code, j)
            expect_name = False
            continue
        if expect_name:
            m = IDENT.match(code, j)
            if m:
                j = m.end()
                expect_name = False
                continue
            if code.startswith("::", j):
                j += 2
                continue
            break
        if code.startswith("::", j) or ch == ".":
            j += 2 if ch == ":" else 1
            expect_name = True
            continue
        if code.startswith("->", j):
            j += 2
            expect_name = True
            continue
        if ch == "<":
            end = template_args_end(code, j)
            if end is None:
                break
            j = end
            continue
        break
    return start, j


def previous_significant(code, i, lo):
    k = i - 1
    while k >= lo and code[k].isspace():
        k -= 1
    return code[k] if k >= lo else ""


def lambda_body_start(code, j, hi):
    """After a lambda introducer ending at j: the index of its body's '{'."""
    k = skip_ws(code, j)
    if k < hi and code[k] == "<":
        k = template_args_end(code, k) or k + 1
        k = skip_ws(code, k)
    if k < hi and code[k] == "(":
        k = match_close(code, k)
    while k < hi and code[k] != "{" and code[k] != ";":
        if code[k] in "([":
            k = match_close(code, k)
        else:
            k += 1
    return k


def findings_in(code, lo, hi):
    """(offset, kind) of every braced temporary and capturing lambda in code[lo:hi]."""
    found = []
    i = lo
    while i < hi:
        ch = code[i]
        if ch == "[":
            prev = previous_significant(code, i, lo)
            is_lambda = prev in ("", "(", ",", "=", "?", ":", "{", ";", "!", "&", "|") and not code.startswith("[[", i)
            close = match_close(code, i)
            if is_lambda:
                after = skip_ws(code, close)
                if after < hi and (code[after] in "({<" or code.startswith("mutable", after) or code.startswith("->", after)):
                    if code[i + 1:close - 1].strip():
                        found.append((i, "capturing lambda"))
                    body = lambda_body_start(code, close, hi)
                    i = match_close(code, body) if body < hi and code[body] == "{" else body
                    continue
            i += 1
            continue
        if ch == "{":
            prev = previous_significant(code, i, lo)
            if prev and (prev.isalnum() or prev in "_>(,"):
                found.append((i, "braced temporary"))
            i += 1
            continue
        i += 1
    return found


# A line holding this marker is a deliberate probe of the fault (built only on request).
PROBE_MARKER = "co-await-probe"


def check_text(text):
    code = strip_code(text)
    lines = text.split("\n")
    results = []
    for m in re.finditer(r"\bco_await\b", code):
        start, end = operand_span(code, m.end())
        for offset, kind in findings_in(code, start, end):
            line = code.count("\n", 0, offset) + 1
            if PROBE_MARKER in lines[line - 1]:
                continue
            results.append((line, kind))
    return results


def source_files(roots):
    for root in roots:
        if os.path.isfile(root):
            yield root
            continue
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build"))
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT):
                    yield os.path.join(dirpath, name)


def scan(roots):
    problems = []
    for path in source_files(roots):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "co_await" not in text:
            continue
        for line, kind in check_text(text):
            problems.append(f"{path}:{line}: {kind} inside a co_await expression (name it first)")
    return problems


PLANTED_BAD = [
    "co_await send(Message{.content = text});",
    "co_await send(Message{text, 1});",
    "auto r = co_await tx.send(std::vector<int>{1, 2});",
    "co_await send({.content = text});",
    "co_await run_blocking([s = std::string()] { return s.size(); });",
    "co_await run_blocking([&] { work(); });",
    "co_await rt.spawn([this]() -> asio::awaitable<void> { co_return; }());",
    "if (co_await lock.try_send(Item{}) ) {}",
    "co_await\n  send(\n    Message{\n      .content = text});",
    "co_await first_of(a.recv(), run([x] { return x; }));",
]

PLANTED_GOOD = [
    "Message m{.content = text};\nco_await send(std::move(m));",
    "auto job = [s] { return s.size(); };\nco_await run_blocking(job);",
    "co_await run_blocking([] { return 1; });",
    "co_await rt.spawn([](Notify& n) -> asio::awaitable<void> { co_await n.notified(); }(notify));",
    "auto v = co_await rx.recv();\nstd::vector<int> xs{1, 2};",
    "if (co_await rx.recv()) { go(); }",
    "while (auto v = co_await rx.recv()) { out.push_back(*v); }",
    'co_await send(std::string("a{b}"));',
    "co_await send(R\"({\"a\":[1]})\");",
    "co_await send(items[i]);",
    "co_return co_await detail::await_op<std::optional<T>>(std::move(start));",
    "auto [a, b] = co_await first_of(x.notified(), clock.sleep_for(5s));",
    "Foo f{co_await a(), co_await b()};",
    "co_await send(text); // Message{.content = text}",
]


def self_test():
    ok = True
    for snippet in PLANTED_BAD:
        if not check_text(snippet):
            print(f"not flagged: {snippet!r}")
            ok = False
    for snippet in PLANTED_GOOD:
        found = check_text(snippet)
        if found:
            print(f"wrongly flagged ({found}): {snippet!r}")
            ok = False
    print("self-test " + ("passed" if ok else "FAILED"))
    return ok


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) < 2:
        print(__doc__)
        return 2
    problems = scan(argv[1:])
    for p in problems:
        print(p)
    print(f"{len(problems)} finding(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
