# Toon ramp texels worked out independently of the engine, in single
# precision as the engine computes them: prints each ramp's runs of equal
# texels and its gradient cut-off. TextureUploadTest.cpp pins the output.
import struct, math
def f(x): return struct.unpack('f', struct.pack('f', x))[0]
def byte(v):
    v = min(max(v, 0.0), 1.0)
    return int(f(v * f(255.0)))
def ramp(start, end, n):
    n = max(n, 1)
    m = (64 + n - 1)//n
    step = [0.0]*4
    if n > 1:
        d = f(float(n-1))
        step = [f(f(e - s) / d) for s, e in zip(start, end)]
    c = [f(x) for x in start]
    out = []
    for x in range(64):
        if x > 0 and x % m == 0:
            c = [f(a+b) for a,b in zip(c, step)]
        r,g,b,a = c
        out.append(byte(a)<<24 | byte(r)<<16 | byte(g)<<8 | byte(b))
    return out
S=(0.7,0.7,0.7,1.0); E=(1.0,1.0,1.0,1.0)
for n in (1,3,4,64):
    t=ramp(S,E,n)
    # print distinct runs
    runs=[]; 
    for i,v in enumerate(t):
        if not runs or runs[-1][1]!=v: runs.append([i,v])
    print(n, [(i,hex(v)) for i,v in runs], f(1.0/n + 1.0/256))
t=ramp((0.0,-0.5,2.0,0.25),(1.0,1.0,0.0,0.25),2)
print('clamp', hex(t[0]), hex(t[63]))
