#!/usr/bin/env python3
"""Takes the guest's files out of what its second serial port wrote (tools/guest/init): each file
base64-encoded between "----- begin NAME -----" and "----- end NAME -----", then the guest's last
word "----- guest: WORD -----". Writes every file into OUT_DIR, exact, and prints the last word.
Exit status 0 when the guest sent its evidence, 1 otherwise (the last word says why).

usage: receive_evidence.py CHANNEL_FILE OUT_DIR"""
import base64
import binascii
import os
import re
import sys

BEGIN = re.compile(r"^----- begin ([A-Za-z0-9_.]+) -----$")
END = "----- end {} -----"
LAST_WORD = re.compile(r"^----- guest: (.*) -----$")
SENT = "evidence sent"


def receive(text, out_dir):
    """The files, written, and the guest's last word (None when it sent none)."""
    name, lines, last_word = None, [], None
    for number, line in enumerate(text.replace("\r", "").split("\n"), start=1):
        if name is None:
            begin = BEGIN.match(line)
            if begin:
                name, lines = begin.group(1), []
            elif LAST_WORD.match(line):
                last_word = LAST_WORD.match(line).group(1)
            continue
        if line == END.format(name):
            try:
                data = base64.b64decode("".join(lines), validate=True)
            except binascii.Error as error:
                sys.exit(f"receive_evidence.py: line {number}: {name} is not base64: {error}")
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(data)
            name = None
        else:
            lines.append(line)
    if name is not None:
        sys.exit(f"receive_evidence.py: the channel ends inside {name}")
    return last_word


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    channel, out_dir = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    with open(channel, encoding="ascii", errors="replace") as f:
        last_word = receive(f.read(), out_dir)
    print(f"guest: {last_word or 'sent nothing'}")
    sys.exit(0 if last_word == SENT else 1)


if __name__ == "__main__":
    main()
