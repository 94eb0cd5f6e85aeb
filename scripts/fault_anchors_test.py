#!/usr/bin/env python3
"""Checks that faults are found by function and pattern, wherever the code sits. Run it after changing
scripts/fault_anchors.py: python3 scripts/fault_anchors_test.py"""

import tempfile
import unittest
from pathlib import Path

import fault_anchors

# Each shape of definition that a fault may be anchored to, with what could be taken for a brace of its own:
# braces in comments and literals, a member given its value in braces, a lambda passed to a call.
FIXTURE = """\
#include <algorithm>
namespace {
struct Box {
    int Size() const { return size_; }
    int size_ = 0;
};
constexpr int kTable[] = {1, 2,
                          3};
}  // namespace

int Twice(int x) {
    if (x > 0) {
        return x * 2;  // "}" in a comment {
    }
    auto Half = [&](int y) {
        return y / 2;
    };
    std::sort(nullptr, nullptr, [](int a, int b) { return a < b; });
    return Half(x) + Half(x) + '{';
}

int Twice(double x) { return static_cast<int>(x * 2); }

Thing::Thing(int a) : a_(a), b_{a} {
    b_ += 1;
}
"""

LIST = """\
[overload] Twice
-return static_cast<int>(x * 2);
[lambda] Twice::Half
-return y / 2;
[lambda-passed] Twice
-return a < b;
[table] kTable
-constexpr int kTable[] = {1, 2, 3};
[member] Box::Size
-return size_;
[constructor] Thing
-b_ += 1;
[missing] Thrice
-x
[twice] Twice
-Half(x)
[absent] Twice
-return y * 2;
[other-folder] Twice in tests
-return y / 2;
[part-of-a-word] Twice
-alf(x)
[indented] Twice
-    if (x > 0) {
-        return x * 2;
+    if (x > 1) {
+        x = 0;
+        return x;
"""


class Anchors(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = Path(self.folder.name)
        (root / "record").mkdir()
        (root / "record" / "one.cpp").write_text(FIXTURE)
        self.sources = fault_anchors.Sources(root, ["record/one.cpp"])
        self.faults = {f.name: f for f in fault_anchors.ParseList(LIST)}
        for fault in self.faults.values():
            self.sources.Locate(fault)

    def tearDown(self):
        self.folder.cleanup()

    def Line(self, name):
        fault = self.faults[name]
        return self.sources.Get(fault.path).Line(fault.start) if fault.path else fault.problem

    def testEachShapeIsFoundOnItsLine(self):
        for name, line in {"overload": 22, "lambda": 16, "lambda-passed": 18, "table": 7, "member": 4,
                           "constructor": 25, "indented": 12}.items():
            with self.subTest(name):
                self.assertEqual(self.Line(name), line)

    def testAFaultThatNoLongerAppliesSaysWhy(self):
        for name, problem in {
                "missing": "no function Thrice",
                "twice": "its pattern is in Twice 2 times (record/one.cpp:19, record/one.cpp:19)",
                "absent": "its pattern is not in Twice (record/one.cpp:11, record/one.cpp:22)",
                "other-folder": "no function Twice in tests",
                "part-of-a-word": "its pattern is not in Twice (record/one.cpp:11, record/one.cpp:22)"}.items():
            with self.subTest(name):
                self.assertEqual(self.faults[name].problem, problem)

    def testMovedReindentedAndRewrappedCodeKeepsItsFaults(self):
        moved = FIXTURE.replace("int Twice(int x) {", "namespace inner {\nint Twice(int x) {").replace(
            "        return y / 2;", "        return y /\n               2;") + "}\n"
        root = Path(self.folder.name)
        (root / "history").mkdir()
        (root / "history" / "two.cpp").write_text(moved)
        (root / "record" / "one.cpp").write_text("")
        sources = fault_anchors.Sources(root, ["record/one.cpp", "history/two.cpp"])
        for name in ("overload", "lambda", "indented"):
            with self.subTest(name):
                self.assertTrue(sources.Locate(self.faults[name]), self.faults[name].problem)
                self.assertEqual(self.faults[name].path, "history/two.cpp")

    def testAReplacementKeepsTheIndentationOfItsLines(self):
        planted = self.sources.Planted(self.faults["indented"])
        self.assertIn("    if (x > 1) {\n        x = 0;\n        return x;  // \"}\" in a comment {\n", planted)


if __name__ == "__main__":
    unittest.main()
