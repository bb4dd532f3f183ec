#!/usr/bin/env python3
"""Writes the chunk fuzzer's kept inputs whose code pushes past the stack size its function states
(fuzz/regressions/chunk/). Each main function states a stack of 10 and pushes 39 x 256 nils, so that
the top stands above the stack's last slot; then

    pushes-past-stack-call:  call(f, t), t a list of 5,700 numbers and f a function declared with
                             `...` (set by a first chunk): `call` pushes the list's items;
    pushes-past-stack-enter: 119 nils more, then a call with no arguments of a function that states
                             a stack of 130 and 127 parameters: its entry pads the missing ones.

    tools/lua32/damaged-chunks.py
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, 'fuzz', 'regressions', 'chunk')

CALL, PUSHNIL, PUSHNUMBERW, PUSHNUMBER, GETGLOBAL = 2, 4, 6, 7, 15
CREATEARRAYW, SETGLOBAL, SETLIST, CLOSURE, ENDCODE = 21, 25, 29, 58, 0


def long(v):
    return v.to_bytes(4, 'big')


def text(s):
    return long(len(s) + 1) + s.encode() + b'\0'


def function(code, constants):
    """A function with no line records or locals; `constants` already written, a list of bytes."""
    return (long(0) + text('@damaged') + long(len(code)) + bytes(code) + long(0) + long(len(constants)) +
            b''.join(constants))


def string(s):
    return b'\x02' + text(s)


def nested(code, constants=()):
    return b'\x04' + function(code, list(constants))


HEADER = b'\x1bLua\x32\x00'
NILS = [PUSHNIL, 255] * 39


def setup():
    """t = a list of 5,700 numbers, f = function(...) end."""
    code = [66, 0, CREATEARRAYW, 0x16, 0x44]  # room for 5,700
    n = 5700
    for block in range((n + 63) // 64):
        count = min(64, n - block * 64)
        for k in range(count):
            v = block * 64 + k + 1
            code += [PUSHNUMBER, v] if v < 256 else [PUSHNUMBERW, v >> 8, v & 0xff]
        code += [SETLIST, block, count]
    code += [SETGLOBAL, 0, CLOSURE, 1, 0, SETGLOBAL, 2, ENDCODE]
    return HEADER + function(code, [string('t'), nested([0, 128, ENDCODE]), string('f')])


def main():
    os.makedirs(OUT, exist_ok=True)
    through_call = HEADER + function([10, 0] + NILS + [GETGLOBAL, 0, GETGLOBAL, 1, GETGLOBAL, 2, CALL, 0, 2, ENDCODE],
                                     [string('call'), string('f'), string('t')])
    through_enter = HEADER + function([10, 0] + NILS + [PUSHNIL, 118, CLOSURE, 0, 0, CALL, 0, 0, ENDCODE],
                                      [nested([130, 127, ENDCODE])])
    for name, data in (('pushes-past-stack-call', setup() + through_call),
                       ('pushes-past-stack-enter', through_enter)):
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
