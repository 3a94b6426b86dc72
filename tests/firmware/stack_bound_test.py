"""The stack analysis of the image on small listings: what it counts and what it refuses."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "firmware"))
import stack_bound  # noqa: E402


def program(*functions):
    """functions: (name, start, [(mnemonic, operands), ...]); one byte per instruction."""
    instructions, order, table = {}, [], {}
    for name, start, body in functions:
        for offset, instruction in enumerate(body):
            instructions[start + offset] = instruction
            order.append(start + offset)
        table[start] = stack_bound.Function(name, start, start + len(body))
    following = {a: b for a, b in zip(order, order[1:])}
    for function in table.values():
        function.pops = stack_bound.callee_pops(function, instructions)
    for function in table.values():
        stack_bound.analyse(function, instructions, following, table)
    return table


def worst(table, start):
    return stack_bound.worst_case(start, table, {}, set(), {})


class StackDepth(unittest.TestCase):
    def test_pushes_frame_and_callee_are_counted(self):
        table = program(
            ("caller", 0x100, [("pushl", "%ebp"), ("movl", "%esp, %ebp"), ("subl", "$40, %esp"),
                               ("pushl", "$1"), ("pushl", "$2"), ("calll", "0x200"),
                               ("addl", "$8, %esp"), ("leal", "-0(%ebp), %esp"), ("popl", "%ebp"),
                               ("retl", "")]),
            ("callee", 0x200, [("subl", "$100, %esp"), ("addl", "$100, %esp"), ("retl", "")]),
        )
        # 4 (ebp) + 40 + 8 (arguments) + 4 (return address) + 100
        self.assertEqual(worst(table, 0x100), 156)

    def test_arguments_the_callee_pops_are_taken_off_after_the_call(self):
        table = program(
            ("caller", 0x100, [("pushl", "$1"), ("pushl", "$2"), ("calll", "0x200"),
                               ("pushl", "%eax"), ("popl", "%eax"), ("retl", "")]),
            ("helper", 0x200, [("retl", "$8")]),
        )
        self.assertEqual(table[0x100].frame, 8)

    def test_realignment_counts_its_worst_shift(self):
        table = program(("f", 0x100, [("pushl", "%ebp"), ("movl", "%esp, %ebp"),
                                      ("andl", "$-16, %esp"), ("subl", "$16, %esp"),
                                      ("movl", "%ebp, %esp"), ("popl", "%ebp"), ("retl", "")]))
        self.assertEqual(table[0x100].frame, 4 + 12 + 16)

    def test_the_deeper_branch_sets_the_frame(self):
        table = program(("f", 0x100, [("je", "0x104"), ("subl", "$64, %esp"),
                                      ("addl", "$64, %esp"), ("jmp", "0x106"),
                                      ("subl", "$8, %esp"), ("addl", "$8, %esp"), ("retl", "")]))
        self.assertEqual(table[0x100].frame, 64)

    def test_a_tail_call_adds_the_callee_without_a_return_address(self):
        table = program(("f", 0x100, [("subl", "$16, %esp"), ("addl", "$16, %esp"),
                                      ("jmp", "0x200")]),
                        ("g", 0x200, [("subl", "$32, %esp"), ("addl", "$32, %esp"), ("retl", "")]))
        self.assertEqual(worst(table, 0x100), 32)


class Refusals(unittest.TestCase):
    def refused(self, *functions):
        with self.assertRaises(stack_bound.AnalysisError) as caught:
            table = program(*functions)
            for start in table:
                worst(table, start)
        return str(caught.exception)

    def test_paths_that_meet_with_different_depths(self):
        message = self.refused(("f", 0x100, [("je", "0x102"), ("pushl", "%eax"),
                                             ("popl", "%ecx"), ("retl", "")]))
        self.assertIn("stack depths", message)

    def test_a_stack_pointer_change_it_cannot_follow(self):
        message = self.refused(("f", 0x100, [("movl", "%eax, %esp"), ("retl", "")]))
        self.assertIn("stack pointer changed", message)

    def test_a_call_to_no_known_function(self):
        self.assertIn("no function", self.refused(("f", 0x100, [("calll", "0x300"), ("retl", "")])))

    def test_recursion(self):
        message = self.refused(("f", 0x100, [("calll", "0x200"), ("retl", "")]),
                               ("g", 0x200, [("calll", "0x100"), ("retl", "")]))
        self.assertIn("recursion", message)


if __name__ == "__main__":
    unittest.main()
