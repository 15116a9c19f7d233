#!/usr/bin/env python3
"""Plain numpy model of a particle bucket's step and chain constraints.

Reads a JSON case (particles, emitter states, affector block, step length
and count), steps it in double precision and writes one line per surviving
particle in array order: position, velocity, age and rotation. The first
line holds the count and the bounds (min then max).

    bucket_step_model.py case.json out.txt
"""
import json
import math
import sys

import numpy as np

TINY = 1e-20


def step(case):
    dt = case["dt"]
    states = case["states"]
    force = np.array(case["force"], dtype=np.float64)
    attractors = [np.array(a, dtype=np.float64) for a in case["attractors"]]
    kill_planes = case["killPlanes"]
    counters = case["counters"]
    collision_planes = case["collisionPlanes"]
    parts = case["particles"]
    low = np.full(3, 3.4028235e38)
    high = np.full(3, -3.4028235e38)
    i = 0
    while i < len(parts):
        p = parts[i]
        s = states[p["state"]]
        pos = np.array(p["pos"], dtype=np.float64)
        vel = np.array(p["vel"], dtype=np.float64)
        life = p["lifetime"]
        t = dt * s["timeScale"]
        age = p["age"] + s["lifeUpdate"] * t
        dead = not (life > age)
        if not dead and kill_planes:
            work = list(counters)
            for n0, n1, n2, off, idx in kill_planes:
                if n0 * pos[0] + n1 * pos[1] + n2 * pos[2] + off < 0.0:
                    continue
                idx = int(idx)
                if idx < 0 or idx >= len(work):
                    continue
                if work[idx] == 0:
                    dead = True
                    break
                work[idx] -= 1
        if not dead:
            for n0, n1, n2, off, bounce, drain in collision_planes:
                n = np.array([n0, n1, n2])
                d = float(n @ pos) + off
                if d < 0.0:
                    continue
                speed2 = float(vel @ vel)
                u = vel if speed2 < TINY else vel / math.sqrt(speed2)
                c = max(float(n @ u), 0.000001)
                depth = d / c
                if depth > 0.1:
                    dead = True
                    break
                pos = pos - u * (depth * 1.01 + 0.001)
                vel = (vel - 2.0 * float(n @ vel) * n) * (bounce * p["bounce"] * s["bounce"])
                age += drain * life * t
                dead = age > life
                break
        f = force * s["force"]
        if not dead:
            for a in attractors:
                delta = a[0:3] - pos
                r2 = float(delta @ delta)
                r = 1.0 if r2 < TINY else math.sqrt(r2)
                fall = max(1.0 - a[3] * r, 0.0)
                age += a[5] * fall * life * t * abs(s["attraction"])
                if age > life:
                    dead = True
                    break
                f = f + delta / r * a[4] * fall * s["attraction"]
        if dead:
            parts[i] = parts[-1]
            parts.pop()
            continue
        pos = pos + np.array(s["teleport"])
        pos = pos + vel * (t * s["speedWeight"])
        vel = vel + (f + np.array(s["acceleration"])) * t
        if p["radius"] > 1e-6:
            vel = vel * (1.0 - s["drag"] * t / p["radius"])
        p["rotation"] += p["rotationSpeed"] * t
        p["pos"], p["vel"], p["age"] = list(pos), list(vel), age
        low = np.minimum(low, pos - p["radius"])
        high = np.maximum(high, pos + p["radius"])
        i += 1
    constrain(case)
    return low, high


def short_safe(v):
    return np.array([0.0, 0.0, 0.000001]) if float(v @ v) < 1e-8 else v


def constrain(case):
    parts = case["particles"]
    n = len(parts)
    if n <= 1:
        return
    s = case["states"][parts[0]["state"]]
    kind = s["constraint"]
    if kind not in (2, 3, 4):
        return
    origin = np.array(s["world"][12:15], dtype=np.float64)
    length = s["length"] if s["length"] > 0 else 1.0
    target = np.array(case["target"], dtype=np.float64) if case.get("target") else origin
    if kind == 4:
        span = short_safe(target - origin)
        k = max(math.sqrt(float(span @ span)) / length, 0.0)
        sway = math.sin(s["time"] * 2.0 * math.pi) * 0.05
        parts[-1]["pos"], parts[-1]["vel"] = list(target), [0.0, 0.0, 0.0]
        for i in range(n - 1):
            v = i / (n - 1)
            arch = math.sin(v * math.pi)
            pos = origin + span * v
            pos[1] -= length * (1.0 - min(k, 1.0)) * arch
            pos[0] -= sway * arch
            parts[i]["vel"] = list((pos - np.array(parts[i + 1]["pos"])) * 0.000001)
            parts[i]["pos"] = list(pos)
        return
    if kind == 3:
        parts[0]["pos"], parts[0]["vel"] = list(origin), list(s["emitterVelocity"])
    link = length / n
    for i in range(1, n):
        prev_pos, prev_vel = np.array(parts[i - 1]["pos"]), np.array(parts[i - 1]["vel"])
        u = short_safe(np.array(parts[i]["pos"]) - prev_pos)
        d2 = float(u @ u)
        d = math.sqrt(d2)
        f = link / d if link < d else d / link
        parts[i]["vel"] = list(prev_vel + (np.array(parts[i]["vel"]) - prev_vel) * f)
        parts[i]["pos"] = list(prev_pos + (u if d2 < TINY else u / d) * link)


def main():
    with open(sys.argv[1]) as source:
        case = json.load(source)
    low = high = None
    for _ in range(case["steps"]):
        low, high = step(case)
    with open(sys.argv[2], "w") as out:
        out.write("%d %s %s\n" % (len(case["particles"]), " ".join("%.9g" % x for x in low),
                                  " ".join("%.9g" % x for x in high)))
        for p in case["particles"]:
            values = list(p["pos"]) + list(p["vel"]) + [p["age"], p["rotation"]]
            out.write(" ".join("%.9g" % x for x in values) + "\n")


if __name__ == "__main__":
    main()
