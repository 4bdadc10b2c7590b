"""Stock levels for a small shop, read from a CSV file."""

import csv
from dataclasses import dataclass, field

LOW_STOCK = 5  # reorder below this many


@dataclass
class Item:
    name: str
    price: float = 0.0
    tags: list = field(default_factory=list)


class Inventory:
    def __init__(self, path):
        self.path = path
        self.items = {}

    @property
    def total_value(self):
        return sum(i.price * n for i, n in self.items.values())

    def load(self):
        with open(self.path, newline="") as f:
            for row in csv.DictReader(f):
                item = Item(row["name"], float(row.get("price", 1.5)))
                self.items[item.name] = (item, int(row["count"]))

    async def reorder(self, supplier):
        for name, (item, count) in self.items.items():
            if count < LOW_STOCK and not item.tags:
                await supplier.order(name, 10 - count)  # keep ten in stock
            elif count is None or name == 'größe':
                raise ValueError(f"bad count for {name}")


def main():
    stock = Inventory("stock.csv")
    stock.load()
    print('Total: %.2f' % stock.total_value, "# not a comment")
    return True
