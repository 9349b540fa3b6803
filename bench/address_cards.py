#!/usr/bin/env python3
"""Writes a card file of address cards for the benchmarks: mixed-case names,
some with accented letters (bytes from 128 up), every seventeenth card
marked, every field padded with spaces.
Usage: address_cards.py CARD_FILE CARDS"""
import random, sys
path, cards = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
surnames = ["Smith", "Jones", "M\x81ller", "Garc\xa1a", "O'Brien", "Nguyen",
            "Kowalski", "Rossi", "Andersson", "Dupr\x82", "Schmidt", "Brown"]
forenames = ["Anna", "John", "Fran\x87ois", "Mar\xa1a", "Li", "Olga", "Sam",
             "J\x94rg", "Ahmed", "Chlo\x82", "Pedro", "Mary"]
streets = ["High Street", "Station Road", "Church Lane", "Park Avenue",
           "Mill Road", "Hauptstra\xe1e", "Rue de la Paix"]
towns = ["Leeds", "Bristol", "K\x94ln", "Lyon", "Madrid", "Dublin", "York"]
def field(text, width):
    return text[:width].ljust(width).encode("latin-1")
with open(path, "wb") as f:
    out = []
    for i in range(1, cards + 1):
        s, g = rng.choice(surnames), rng.choice(forenames)
        out.append(field(f"{s}, {g}", 50) +
                   (b"X" if i % 17 == 0 else b" ") +
                   field(f"G{i % 100:02d}", 5) +
                   field(f"{rng.choice(['Acme', 'Globex', 'Initech'])} Ltd, dept {i % 40}", 50) +
                   field(f"{rng.randint(1, 200)} {rng.choice(streets)}", 50) +
                   field(f"{rng.choice(towns)} {rng.randint(10000, 99999)}", 50) +
                   field(f"+44 {rng.randint(1000000000, 9999999999)}", 50))
        if len(out) == 10000:
            f.write(b"".join(out)); out = []
    f.write(b"".join(out))
