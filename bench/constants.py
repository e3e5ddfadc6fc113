"""The numbers that more than one benchmark uses, each written once here;
the C++ has kMaxAddresses (attacker_table.h) and kManySenders."""

TICKRATE = 66          # the server's ticks a second, as shipped
TICK_MS = 1000.0 / TICKRATE
TABLE_BOUND = 65536    # the senders that the attacker table holds
MANY_SENDERS = 1000000  # far past the bound, as a large spoofed flood brings
# Under Wine the server read every datagram at 30,000/s, not always at 40,000.
WINE_RATE = 20000  # with a margin
