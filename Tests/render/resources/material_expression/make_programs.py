#!/usr/bin/python3
"""Writes random pre-shader programs with the results of our own reference
interpreter into programs.bin, and the saved inputs of the material
expression fuzzer into ../fuzz_inputs/material_expression/.

The reference works in numpy float32, one array of four per stack entry. The
single-precision sine, cosine, tangent, their inverses and pow come from the C
library's float functions (sinf, ...), the ones the engine calls, so that the
results compare bit for bit; atan2 goes through double as the evaluator does.

programs.bin, little-endian:
  uint32 count of valid programs, uint32 count of broken ones (valid
  programs broken in one random way, after the valid ones),
  float preset[4] (the output before each run),
  float inputs[64] (every case reads a prefix of them)
  per case: uint8 input count, uint8 result (0 finished, 1 no end,
            2 stack overflow, 3 stack underflow, 4 input out of range),
            uint8 stack count after the run, uint16 program size,
            float time, program bytes, float output[4]

Run with /usr/bin/python3 (numpy); the outputs are committed.
"""

import ctypes
import math
import os
import random
import struct

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
F = np.float32
STACK_SIZE = 64
INPUT_FLOATS = 64
CASES = 10000
MUTATED_CASES = 2000
PRESET = (F(-7.5), F(3.25), F(0.125), F(-1024.0))

libm = ctypes.CDLL('libm.so.6')
for name in ('sinf', 'cosf', 'tanf', 'asinf', 'acosf', 'atanf'):
    getattr(libm, name).restype = ctypes.c_float
    getattr(libm, name).argtypes = [ctypes.c_float]
libm.powf.restype = ctypes.c_float
libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def vec(x, y, z, w):
    return np.array([x, y, z, w], dtype=F)


def splat(x):
    return np.full(4, x, dtype=F)


def each(a, f):
    return np.array([f(float(v)) for v in a], dtype=F)


def each2(a, b, f):
    return np.array([f(float(u), float(v)) for u, v in zip(a, b)], dtype=F)


def dot(a, b):
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3]


class Refused(Exception):
    """A run stopped by a limit; the argument is its reason code."""


# Reason codes in the evaluator's order of results.
FINISHED, NO_END, OVERFLOW, UNDERFLOW, INPUT = range(5)


def run(program, inputs, time, preset):
    """(reason, result, stack count after the run) of a program on a fresh
    stack. Each instruction is checked in this order: its operand bytes are
    all there, the stack holds its operands and has room for its result, the
    inputs it names exist; only then does it run."""
    stack = []
    pc = 0

    def take(n):
        nonlocal pc
        if pc + n > len(program):
            raise Refused(NO_END)
        data = program[pc:pc + n]
        pc += n
        return data

    def inp(i, n):
        if i + n > len(inputs):
            raise Refused(INPUT)
        return [inputs[i + k] for k in range(n)]

    one, two = F(1), F(2)
    try:
        while True:
            op = take(1)[0]
            if op == 1 or op > 52:
                break
            if op == 0:
                continue
            size, pops = SHAPES[op]
            operand = take(size)
            if len(stack) < pops:
                raise Refused(UNDERFLOW)
            if len(stack) - pops >= STACK_SIZE:
                raise Refused(OVERFLOW)
            # First operand = top of the stack.
            args = [stack[-1 - k] for k in range(pops)]
            stack[len(stack) - pops:] = []
            stack.append(np.asarray(evaluate(op, operand, args, inputs, inp, time, one, two), dtype=F))
    except Refused as refusal:
        return refusal.args[0], np.array(preset, dtype=F), 0
    if stack:
        return FINISHED, stack.pop(), len(stack)
    return FINISHED, np.array(preset, dtype=F), 0


def evaluate(op, operand, args, inputs, inp, time, one, two):
    """The value one instruction pushes, given its operand bytes and the
    values it pops (top first)."""
    if op in (2, 3, 4, 5):
        values = [F(v) for v in struct.unpack('<%df' % (op - 1), operand)] + [F(0)] * (5 - op)
        return splat(values[0]) if op == 2 else vec(*values)
    if op in (6, 7, 8, 9):
        values = inp(operand[0], op - 5) + [F(0)] * (9 - op)
        return splat(values[0]) if op == 6 else vec(*values)
    if op == 35:
        return splat(F(time))
    if op == 29:
        (a,) = args
        r = a.copy()
        for k, s in enumerate(operand):
            if s == 0:
                break
            if 1 <= s <= 4:
                r[k] = a[s - 1]
            elif s in (5, 6):
                r[k] = F(s - 5)
        return r
    if op == 34:
        i, j = operand
        m = inp(i, 4)
        t = inp(j, 2)
        (a,) = args
        return vec(t[0] + m[0] * a[0] + m[2] * a[1], t[1] + m[1] * a[0] + m[3] * a[1], 0, 0)
    unary = {
        10: lambda a: -a,
        11: lambda a: one - a,
        12: lambda a: two * a,
        13: np.sqrt,
        14: lambda a: np.where(a < 0, F(0), np.where(a > 1, F(1), a)),
        15: lambda a: splat(F(0.3) * a[0] + F(0.59) * a[1] + F(0.11) * a[2]),
        16: lambda a: splat(np.sqrt(dot(a, a))),
        17: lambda a: each(a, libm.sinf),
        18: lambda a: each(a, libm.cosf),
        19: lambda a: each(a, libm.tanf),
        30: lambda a: splat(a[0]),
        31: lambda a: splat(a[1]),
        32: lambda a: splat(a[2]),
        33: lambda a: splat(a[3]),
        36: lambda a: each(a, libm.asinf),
        37: lambda a: each(a, libm.acosf),
        38: lambda a: each(a, libm.atanf),
        39: np.abs,
        40: np.floor,
        41: np.ceil,
        42: lambda a: a - np.trunc(a),
        43: lambda a: a * (one / np.sqrt(dot(a, a))),
        44: lambda a: one / a,
        45: lambda a: one / np.sqrt(a),
    }
    binary = {
        20: lambda a, b: a + b,
        21: lambda a, b: a - b,
        22: lambda a, b: a * b,
        23: lambda a, b: a / b,
        24: lambda a, b: each2(a, b, libm.powf),
        25: lambda a, b: splat(dot(a, b)),
        26: lambda a, b: vec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0),
        28: lambda a, b: vec(a[0] * b[0], a[1] * b[0], a[2], 0),
        46: lambda a, b: a - (two * dot(a, b)) * b,
        47: lambda a, b: np.where(a < b, a, b),
        48: lambda a, b: np.where(a > b, a, b),
        49: lambda a, b: each2(a, b, math.atan2),
        50: lambda a, b: vec(b[0], a[0], 0, 0),
    }
    if op in unary:
        return unary[op](*args)
    if op in binary:
        return binary[op](*args)
    if op == 27:
        a, b, c = args
        return a + (b - a) * c
    if op == 51:
        a, b, c = args
        return vec(c[0], b[0], a[0], 0)
    if op == 52:
        a, b, c, d = args
        return vec(d[0], c[0], b[0], a[0])
    raise AssertionError(op)


# Operand bytes, pops and pushes of every opcode but 0 and 1.
SHAPES = {2: (4, 0), 3: (8, 0), 4: (12, 0), 5: (16, 0), 6: (1, 0), 7: (1, 0), 8: (1, 0), 9: (1, 0),
          29: (4, 1), 34: (2, 1), 35: (0, 0), 27: (0, 3), 51: (0, 3), 52: (0, 4)}
for op in list(range(10, 20)) + list(range(30, 34)) + list(range(36, 46)):
    SHAPES[op] = (0, 1)
for op in list(range(20, 27)) + [28] + list(range(46, 51)):
    SHAPES[op] = (0, 2)


def random_float(rng):
    roll = rng.random()
    if roll < 0.15:
        return rng.choice([0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 0.25, -0.0, 3.0])
    if roll < 0.2:
        return rng.choice([1e30, -1e30, 1e-30, 65504.0, math.pi / 2])
    return rng.uniform(-4.0, 4.0)


def operands(op, rng, input_count):
    size = SHAPES[op][0]
    if op in (2, 3, 4, 5):
        return struct.pack('<%df' % (op - 1), *[random_float(rng) for _ in range(op - 1)])
    if op in (6, 7, 8, 9):
        return bytes([rng.randint(0, input_count - (op - 5))])
    if op == 29:
        return bytes(rng.choice([1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 7, 200]) for _ in range(4))
    if op == 34:
        return bytes([rng.randint(0, input_count - 4), rng.randint(0, input_count - 2)])
    assert size == 0
    return b''


def random_program(rng, input_count):
    """A program that keeps to the limits: its end, at most 64 values, no pop
    from an empty stack, inputs below input_count."""
    program = bytearray()
    depth = 0
    deep = rng.random() < 0.02  # fills the stack to its last entry
    length = rng.randint(0, 24)
    steps = 0
    while steps < length or (deep and depth < STACK_SIZE):
        steps += 1
        if rng.random() < 0.02:
            program.append(0)
            continue
        want_push = depth == 0 or (deep and depth < STACK_SIZE) or (depth < STACK_SIZE and rng.random() < 0.3)
        if want_push:
            # Immediates are the long instructions: a quarter of the pushes.
            op = rng.choice((2, 3, 4, 5) if rng.random() < 0.25 else (6, 7, 8, 9, 35))
        else:
            op = rng.choice([o for o, (_, pops) in SHAPES.items() if 0 < pops <= depth])
        program.append(op)
        program += operands(op, rng, input_count)
        depth += 1 - SHAPES[op][1]
    program.append(1 if rng.random() < 0.9 else rng.randint(53, 255))
    if rng.random() < 0.1:  # bytes after the end are never read
        program += bytes(rng.randint(0, 255) for _ in range(rng.randint(1, 8)))
    return bytes(program)


def mutate(program, rng, input_count):
    """A valid program broken in one random way; it may still keep to the
    limits, and the reference decides."""
    p = bytearray(program)
    kind = rng.randrange(5)
    at = rng.randrange(len(p))
    if kind == 0:
        del p[at:]
    elif kind == 1:
        p[at] = rng.randrange(256)
    elif kind == 2:
        p.insert(at, rng.randrange(60))
    elif kind == 3:
        p[at:at] = bytes([35] * rng.randint(40, 70))
    else:
        op = rng.choice((6, 7, 8, 9, 34))
        index = rng.randint(max(0, input_count - 4), input_count + 3)
        p[at:at] = bytes([op, index] if op != 34 else [35, op, index, rng.randint(0, input_count + 1)])
    return bytes(p)


def write_programs():
    rng = random.Random(43)
    inputs = [F(random_float(rng)) for _ in range(INPUT_FLOATS)]
    out = bytearray(struct.pack('<II4f', CASES, MUTATED_CASES, *PRESET))
    out += struct.pack('<%df' % INPUT_FLOATS, *inputs)

    def case(input_count, program):
        time = F(rng.uniform(0.0, 100.0))
        reason, result, count = run(program, inputs[:input_count], time, PRESET)
        record = struct.pack('<BBBHf', input_count, reason, count, len(program), time) + program
        return reason, record + struct.pack('<4f', *result)

    reasons = [0] * 5
    with np.errstate(all='ignore'):
        for _ in range(CASES):
            input_count = rng.randint(4, INPUT_FLOATS)
            reason, record = case(input_count, random_program(rng, input_count))
            assert reason == FINISHED
            out += record
        for _ in range(MUTATED_CASES):
            input_count = rng.randint(4, INPUT_FLOATS)
            reason, record = case(input_count, mutate(random_program(rng, input_count), rng, input_count))
            reasons[reason] += 1
            out += record
    with open(os.path.join(HERE, 'programs.bin'), 'wb') as f:
        f.write(out)
    print('broken programs by result (finished, no end, overflow, underflow, input):', reasons)


def fuzz_input(input_count, time, program):
    """The fuzzer's input: input count, time, then the program."""
    return struct.pack('<Bf', input_count, time) + program


def imm(*values):
    return bytes([1 + len(values)]) + struct.pack('<%df' % len(values), *values)


def write_fuzz_inputs():
    folder = os.path.join(HERE, '..', 'fuzz_inputs', 'material_expression')
    os.makedirs(folder, exist_ok=True)
    saved = {
        'fade-with-time': fuzz_input(8, 1.5, bytes([35, 17]) + imm(0.5) + bytes([22, 9, 0, 22, 1])),
        'no-end': fuzz_input(8, 0.0, imm(1.0) + imm(2.0) + bytes([20])),
        'cut-immediate': fuzz_input(8, 0.0, bytes([5]) + struct.pack('<3f', 1, 2, 3)),
        'sixty-five-values': fuzz_input(8, 0.0, bytes([35] * 65 + [1])),
        'pop-empty': fuzz_input(8, 0.0, bytes([20, 1])),
        'input-past-count': fuzz_input(4, 0.0, bytes([9, 1, 1])),
        'transform-offset-past-count': fuzz_input(6, 0.0, bytes([35, 34, 0, 5, 1])),
        'no-inputs': fuzz_input(0, 0.0, bytes([6, 0, 1])),
    }
    for name, data in saved.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    write_programs()
    write_fuzz_inputs()
