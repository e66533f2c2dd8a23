#!/usr/bin/env python3
"""Tests of the verdicts bench/report.py writes into docs/performance.md."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import report  # noqa: E402

OLD = """simulated 600.00 s in 30000 steps (seed 1)
lane changes: 1 started, 1 completed (9 repeats absorbed, 0 refused at the road edge)
vehicles: 17 left the road, 12 entered
"""
NEW = """simulated 600.00 s in 30000 steps (seed 1)
lane changes: 1 started, 1 completed; 9 more asked for and ignored; 0 refused
traffic: removed on leaving the road simulated (250 m behind, 400 m ahead): 17; entering it: 12
"""


class SummaryTest(unittest.TestCase):
    def test_summaries(self):
        cases = [
            ("identical", OLD, OLD, "met", 0),
            ("reworded, every figure kept in order", NEW, OLD, "met (the figures)", 2),
            ("a figure changed", NEW.replace(": 17;", ": 18;"), OLD, "not met", 0),
            ("figures in another order", NEW.replace(": 17; entering it: 12", ": 12; entering it: 17"),
             OLD, "not met", 0),
            ("a figure dropped", NEW.replace("; 0 refused", ""), OLD, "not met", 0),
            ("a line more", NEW + "extra: 1\n", OLD, "not met", 0),
        ]
        for name, this, other, verdict, reworded in cases:
            with self.subTest(name):
                found, got, lines = report.compare_summaries(this, other)
                self.assertEqual(got, verdict, found)
                self.assertEqual(len(lines), reworded)

    def test_reworded_lines_are_given_older_first(self):
        _, _, lines = report.compare_summaries(NEW, OLD)
        self.assertEqual(lines[1][0], "vehicles: 17 left the road, 12 entered")
        self.assertTrue(lines[1][1].startswith("traffic: "))


class FewRunsVerdictTest(unittest.TestCase):
    def test_the_whole_spread_decides(self):
        cases = [
            ([120, 130, 140], 150, "met"),
            ([150, 160], 150, "not met"),
            ([140, 160], 150, "inside the noise"),
        ]
        for values, limit, verdict in cases:
            with self.subTest(values=values):
                self.assertEqual(report.few_runs_verdict(report.Figure.of(values), limit), verdict)


if __name__ == "__main__":
    unittest.main()
