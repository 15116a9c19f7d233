#!/usr/bin/python3
"""Second moments of emitter spawn positions, drawn the way the emitter draws
them (sweep 1, randomization 1), for the shape table of ParticleEmitterTest.

Usage: spawn_moments.py  -> one line per (shape, thickness): E[x^2] E[y^2] E[z^2] E[|p|]
for a volume size (2, 4, 6)."""
import numpy as np

rng = np.random.default_rng(7)
N = 4_000_000
S = np.array([2.0, 4.0, 6.0])


def sphere(T):
    theta = 2 * np.pi * rng.random(N)
    c = 2 * rng.random(N) - 1
    phi = np.arccos(c)
    r = (1 - T) + T * rng.random(N)
    q = np.stack([np.sin(theta) * np.sin(phi), np.cos(theta) * np.sin(phi), np.cos(phi)], axis=1) * r[:, None]
    return q * S


def cylinder(T):
    theta = 2 * np.pi * rng.random(N)
    h = 2 * rng.random(N) - 1
    r = (1 - T) + T * rng.random(N)
    q = np.stack([r * np.sin(theta), r * np.cos(theta), h], axis=1)
    return q * S


for name, f in (("sphere", sphere), ("cylinder", cylinder)):
    for T in (1.0, 0.5):
        p = f(T)
        m = (p ** 2).mean(axis=0)
        print(f"{name} T={T}: {m[0]:.4f} {m[1]:.4f} {m[2]:.4f} {np.linalg.norm(p, axis=1).mean():.4f}")
