"""Claims of docs/security.md that no other test covers: links, permissions, command lines, typed text."""

import pytest

from console import PROMPT, SAVE_FILE, SHELL

LOGIN = b"admin\ngateway\n"
TRANSFER = b"backup\n10.0.0.1\n21\n/b\nftpuser\nftpsecret\n"
COMMANDS = [b"$(echo>/ran)", b"`echo>/ran`", b";echo>/ran", b"|echo>/ran", b"!echo>/ran", b"&echo>/ran"]

# Records the command lines and environments of all processes of the device.
LOOK_AROUND = b"/usr/bin/cat /proc/[0-9]*/cmdline /proc/[0-9]*/environ >/record/seen\n"


def test_save_file_is_written_through_a_link(device):
    device.write("/etc/precious", b"precious\n")
    device.remove(SAVE_FILE)
    device.path(SAVE_FILE).symlink_to("/etc/precious")
    device.run(LOGIN + b"VERSION=1\nsave\nexit\n")
    assert device.read("/etc/precious") == b"VERSION=1\n"


def test_unwritable_save_file_is_submitted_unchanged(device):
    old = b"VERSION=2.1.4\nsip.local_port=5070\n"
    device.write(SAVE_FILE, old, mode=0o444)
    result = device.run(LOGIN + b"sip.local_port=5080\nsave\nsave\nexit\n")
    assert result.output.endswith(
        b"tessel:> save\n1 setting saved\ntessel:> save\nERROR: Nothing to save\ntessel:> exit\n"
    )
    assert device.read(SAVE_FILE) == old
    assert b"sip.local_port=5070\n" in device.read("/var/lib/gateway/settings.conf")


def test_backup_log_is_written_through_a_link_and_only_the_link_is_deleted(device):
    device.write("/etc/precious", b"precious\n")
    device.path("/tmp/auto-backup.log").symlink_to("/etc/precious")
    device.stand_in("wput", b"echo FINISHED")
    device.run(LOGIN + TRANSFER + b"exit\n")
    assert device.read("/etc/precious") == b"FINISHED\n"
    assert not device.exists("/tmp/auto-backup.log")


def test_summary_is_read_through_a_link(device):
    device.write("/etc/secret", b"VERSION=1\nsecret\n")
    device.stand_in("fcgiclient", b"")
    device.path("/tmp/script_legconftmp.txt").symlink_to("/etc/secret")
    assert b"\nsecret\n\n\n" in device.run(LOGIN + b"get sip\nexit\n").output


@pytest.mark.parametrize("umask, mode", [("022", 0o644), ("077", 0o600)])
def test_permissions_of_the_save_file_follow_the_umask(device, umask, mode):
    device.run(LOGIN + b"a=1\nsave\nexit\n", "/bin/sh", "-c", f"umask {umask}; exec {SHELL}")
    assert device.path(SAVE_FILE).stat().st_mode & 0o777 == mode


def test_ftp_password_is_in_the_process_list_during_a_transfer(device):
    device.stand_in("wput", LOOK_AROUND)
    device.run(LOGIN + TRANSFER + b"exit\n")
    assert device.read("/record/seen").count(b"ftp://ftpuser:ftpsecret@10.0.0.1") >= 2


def test_login_and_settings_are_in_no_command_line_or_environment(device):
    device.stand_in("fcgiclient", LOOK_AROUND)
    device.write("/tmp/acldb", b"section admin {\nuser_name=admin\npassword=loginsecret\n}\n")
    device.run(b"admin\nloginsecret\nsip.password=settingsecret\nsave\nexit\n")
    seen = device.read("/record/seen")
    assert b"PATH_INFO=" in seen
    assert b"loginsecret" not in seen and b"settingsecret" not in seen


@pytest.mark.parametrize("text", COMMANDS)
def test_typed_text_runs_no_command(device, text):
    before = b"help %s\nget %s\nget ext_forward %s\nshow %s\n%s\n"
    device.run(LOGIN + before.replace(b"%s", text) + b"save\nexit\n")
    assert text in device.read(SAVE_FILE)
    assert not device.exists("/ran")


def test_no_file_can_be_named_for_show_or_get(device):
    device.write("/etc/secret", b"precious\n")
    names = [b"/etc/secret", b"../etc/secret", b"../../etc/secret", b"sip /etc/secret"]
    typed = b"".join(b"show %s\nget %s\n" % (name, name) for name in names)
    screen = device.run(LOGIN + typed + b"exit\n").output
    assert screen.count(PROMPT) == 2 * len(names) + 1
    assert b"precious" not in screen
