"""The password prompt of an interactive run on a protected archive: the -P value that makes
it unnecessary, the three tries with the message after each of the first two wrong entries,
and the ways to cancel it."""
import unittest

import gui_driver
from gui_driver import expect, setUpModule, tearDownModule  # noqa: F401

PASSWORD = "OpenSesame-16chr"
PROMPT = "Input password"
MAIN = "Oxbelt2 03-00"
MESSAGE = "Oxbelt 2"
WRONG_TEXT = "Password is wrong.\nOnce again input the correct password."


def wrong_try(entry):
    """Steps of one wrong entry answered by the message: the entry, the message box (which
    has the prompt's caption), its OK, and the prompt back with an emptied field."""
    return [
        "wait:" + PROMPT, "type:1049:" + entry, expect("text:1049", entry), "press:1",
        "waitnew:" + PROMPT, "text:-1", "icon", "press:1", "closed",
        "wait:" + PROMPT, expect("text:1049", ""),
    ]


class PasswordPromptTest(gui_driver.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.write("source/file.txt", b"protected\r\n")
        self.exe = self.pack([self.path("source")], "--password", PASSWORD)

    def test_matching_command_line_password_shows_no_prompt(self):
        run = self.drive(self.exe, ["wait:" + MAIN, "windows", "press:2"],
                         arguments="-P" + PASSWORD).check()
        self.assertEqual(run.value("windows"), MAIN)
        self.assertEqual(run.exit_code, -1)

    def test_wrong_command_line_password_leads_to_the_prompt(self):
        run = self.drive(self.exe, [
            "wait:" + PROMPT, "windows", "text:1049", "focus", "rect", "screen",
            "type:1049:" + PASSWORD, "press:1",
            "wait:" + MAIN, "press:2",
        ], arguments="-Pwrong").check()
        self.assertEqual(run.value("windows"), PROMPT)
        # The prompt does not mention the wrong value, and the entry field has the focus.
        self.assertEqual(run.value("text:1049"), "")
        self.assertEqual(run.value("focus"), "1049")
        self.assertCentred(run.value("rect"), run.value("screen"))
        self.assertEqual(run.exit_code, -1)

    def test_right_entry_after_wrong_ones(self):
        for wrong_entries in [[], ["first wrong"], ["first wrong", ""]]:
            with self.subTest(wrong_entries=wrong_entries):
                steps = []
                for entry in wrong_entries:
                    steps += wrong_try(entry)
                steps += ["wait:" + PROMPT, "type:1049:" + PASSWORD, "press:1",
                          "wait:" + MAIN, "press:2"]
                run = self.drive(self.exe, steps).check()
                self.assertEqual(run.values("text:-1"), [WRONG_TEXT] * len(wrong_entries))
                self.assertEqual(run.values("icon"), ["1"] * len(wrong_entries))
                self.assertEqual(run.exit_code, -1)

    def test_three_wrong_entries_refuse_the_password(self):
        # The third wrong entry ends the prompt without a message of its own: the next
        # window is the final message.
        steps = wrong_try("one") + wrong_try("two") + [
            "wait:" + PROMPT, "type:1049:three", "press:1",
            "wait:" + MESSAGE, "text:-1", "icon", "press:1",
        ]
        run = self.drive(self.exe, steps).check()
        self.assertEqual(run.values("text:-1"), [WRONG_TEXT, WRONG_TEXT, "Invalid password."])
        self.assertEqual(run.values("icon"), ["1", "1", "1"])
        self.assertEqual(run.exit_code, 6)

    def test_longer_entry_never_matches(self):
        # Only 17 characters are read, so the password with anything behind it is wrong.
        run = self.drive(self.exe, wrong_try(PASSWORD + "x") + ["press:2"]).check()
        self.assertEqual(run.values("text:-1"), [WRONG_TEXT])
        self.assertEqual(run.exit_code, -1)

    def test_every_way_out_of_the_prompt_cancels(self):
        for way_out in ["press:2", "key:escape", "close"]:
            with self.subTest(way_out=way_out):
                run = self.drive(self.exe, ["wait:" + PROMPT, "text:2", way_out]).check()
                self.assertEqual(run.value("text:2"), "Cancell")
                self.assertEqual(run.exit_code, -1)


if __name__ == "__main__":
    unittest.main()
