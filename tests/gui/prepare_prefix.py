"""Makes the Wine prefix of the GUI tests ready: creates it (without a display, so Wine offers
no installer dialogs), turns its shell folders into plain folders inside the prefix, and, as
there is no window manager under Xvfb, has Wine draw window frames and captions itself and
not wait for a window manager to take a closed window away."""
import os
import subprocess

import gui_driver
from gui_driver import PREFIX, ROOT

X11_DRIVER_KEY = "HKCU\\Software\\Wine\\X11 Driver"


def create_prefix():
    subprocess.run([os.path.join(ROOT, "tests", "wine-prefix")],
                   env=gui_driver.wine_environment(), check=True)


def keep_shell_folders_inside():
    """A new prefix links Desktop, Documents and the like to the user's home. A folder
    browser that selects nothing returns the desktop, and a run would then write there."""
    users = os.path.join(PREFIX, "drive_c", "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            path = os.path.join(users, user, name)
            if os.path.islink(path):
                os.unlink(path)
                os.mkdir(path)


def has_x11_driver_value(name, value):
    """Whether the prefix's user registry file already holds the setting."""
    with open(os.path.join(PREFIX, "user.reg"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.find("[Software\\\\Wine\\\\X11 Driver]")
    if start < 0:
        return False
    end = text.find("\n[", start + 1)
    return '"%s"="%s"' % (name, value) in text[start:end if end >= 0 else len(text)]


def set_x11_driver_value(name, value):
    if has_x11_driver_value(name, value):
        return
    env = gui_driver.wine_environment()
    env.pop("DISPLAY", None)
    subprocess.run([os.path.join(ROOT, "tests", "wine-run"), "reg", "add", X11_DRIVER_KEY,
                    "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
                   env=env, check=True, capture_output=True)


def do_without_window_manager():
    # Wine draws the frames and captions of its windows itself...
    set_x11_driver_value("Decorated", "N")
    # ...and does not wait (two seconds) for a window manager to withdraw a hidden window.
    set_x11_driver_value("Managed", "N")


if __name__ == "__main__":
    gui_driver.stop_wineserver()
    create_prefix()
    keep_shell_folders_inside()
    do_without_window_manager()
    gui_driver.stop_wineserver()
    print("GUI prefix ready:", PREFIX)
