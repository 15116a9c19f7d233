-- Boot script of the demo game.
print("Demo game booting")
