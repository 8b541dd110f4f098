#!/usr/bin/python3
"""A station that reaches the table over SMB2, as a DOS or Windows program on
another machine does: the other side of smb_stations_test.cc, on Debian's
python3-impacket.

  AGENDA_SMB_PASSWORD=PASSWORD smb_station.py PORT USER SHARE

reads one command a line on standard input and answers each with one line on
standard output. Every open is a connection of its own (impacket keys open
files by name within a connection, and a DOS station has one handle per open
anyway). Offsets and lengths are decimal; data is hexadecimal.

  open NAME                 -> "file N" (N counts the opens from 0)
  join N                    -> the lock map's share test on file N: lock the
                               share-test byte once and unlock it, then lock
                               the lowest share slot that can be locked;
                               "slot S" when none was refused, "slot S REFUSAL"
                               with the last refusal's status otherwise; S is
                               100 when every slot was refused
  lock N OFFSET LENGTH      -> one exclusive lock attempt: "ok" or the status
  unlock N OFFSET LENGTH    -> "ok" or the status
  read N OFFSET LENGTH      -> "data HEX" or the status
  write N OFFSET HEX        -> "ok" or the status
  flush N                   -> "ok" or the status
  close N                   -> "ok" or the status

An answer that is a status is its NT status name, for example
STATUS_LOCK_NOT_GRANTED: what a DOS program sees as a lock violation. End of
input closes every open file and ends the station.
"""

import os
import sys

from impacket import nt_errors
from impacket import smb3structs
from impacket.smb3 import SessionError
from impacket.smbconnection import SMBConnection, SessionError as ConnectionSessionError

SHARE_TEST_BYTE = 0x7FFF0065
FIRST_SHARE_SLOT = 0x7FFF0001
SHARE_SLOTS = 100

# The server answers within seconds; far beyond that something hangs, and the
# test says so.
ANSWER_LIMIT_SECONDS = 120


def status_name(code):
    return nt_errors.ERROR_MESSAGES.get(code, ('0x%08x' % code,))[0]


class Open:
    """One open file on a connection of its own."""

    def __init__(self, port, user, password, share, name):
        self.connection = SMBConnection('127.0.0.1', '127.0.0.1', sess_port=port,
                                        preferredDialect=smb3structs.SMB2_DIALECT_21,
                                        timeout=ANSWER_LIMIT_SECONDS)
        self.connection.login(user, password)
        self.tree = self.connection.connectTree(share)
        self.file = self.connection.openFile(
            self.tree, name,
            desiredAccess=smb3structs.FILE_READ_DATA | smb3structs.FILE_WRITE_DATA,
            shareMode=smb3structs.FILE_SHARE_READ | smb3structs.FILE_SHARE_WRITE,
            oplockLevel=smb3structs.SMB2_OPLOCK_LEVEL_NONE)
        self.server = self.connection.getSMBServer()

    def lock(self, offset, length, flags):
        """Sends one SMB2 LOCK with one element; answers its NT status.

        impacket's own lock() joins the elements as text, which Python 3
        refuses, so the request is built here."""
        element = smb3structs.SMB2_LOCK_ELEMENT()
        element['Offset'] = offset
        element['Length'] = length
        element['Flags'] = flags
        request = smb3structs.SMB2Lock()
        request['LockCount'] = 1
        request['FileID'] = self.file
        request['Locks'] = element.getData()
        packet = self.server.SMB_PACKET()
        packet['Command'] = smb3structs.SMB2_LOCK
        packet['TreeID'] = self.tree
        packet['Data'] = request
        answer = self.server.recvSMB(self.server.sendSMB(packet))
        return answer['Status']

    def lock_once(self, offset, length):
        return self.lock(offset, length, smb3structs.SMB2_LOCKFLAG_EXCLUSIVE_LOCK |
                         smb3structs.SMB2_LOCKFLAG_FAIL_IMMEDIATELY)

    def unlock(self, offset, length):
        return self.lock(offset, length, smb3structs.SMB2_LOCKFLAG_UNLOCK)

    def join(self):
        status = self.lock_once(SHARE_TEST_BYTE, 1)
        if status != 0:
            return 'test byte ' + status_name(status)
        status = self.unlock(SHARE_TEST_BYTE, 1)
        if status != 0:
            return 'test byte unlock ' + status_name(status)
        refusal = ''
        for slot in range(SHARE_SLOTS):
            status = self.lock_once(FIRST_SHARE_SLOT + slot, 1)
            if status == 0:
                return 'slot %d%s' % (slot, refusal)
            refusal = ' ' + status_name(status)
        return 'slot %d%s' % (SHARE_SLOTS, refusal)

    def close(self):
        self.connection.closeFile(self.tree, self.file)
        self.connection.close()


def answer(code):
    return 'ok' if code == 0 else status_name(code)


def run(opens, connect, words):
    command = words[0]
    if command == 'open' and len(words) == 2:
        opens.append(connect(words[1]))
        return 'file %d' % (len(opens) - 1)
    target = opens[int(words[1])]
    numbers = [int(w) for w in words[2:]] if command != 'write' else []
    if command == 'join':
        return target.join()
    if command == 'lock':
        return answer(target.lock_once(*numbers))
    if command == 'unlock':
        return answer(target.unlock(*numbers))
    if command == 'read':
        return 'data ' + target.connection.readFile(target.tree, target.file, numbers[0],
                                                    numbers[1]).hex()
    if command == 'write':
        data = bytes.fromhex(words[3])
        written = target.connection.writeFile(target.tree, target.file, data, int(words[2]))
        return 'ok' if written == len(data) else 'short write %d' % written
    if command == 'flush':
        target.server.flush(target.tree, target.file)
        return 'ok'
    if command == 'close':
        target.close()
        opens[int(words[1])] = None
        return 'ok'
    return 'unknown command ' + ' '.join(words)


def main():
    password = os.environ.get('AGENDA_SMB_PASSWORD')
    if len(sys.argv) != 4 or password is None:
        sys.exit(__doc__)
    port, user, share = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    opens = []

    def connect(name):
        return Open(port, user, password, share, name)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            reply = run(opens, connect, words)
        except (SessionError, ConnectionSessionError) as error:
            reply = status_name(error.getErrorCode())
        print(reply, flush=True)
    for target in opens:
        if target is not None:
            target.close()


if __name__ == '__main__':
    main()
