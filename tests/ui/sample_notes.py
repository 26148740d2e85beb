"""Realistic notes for the README's screenshots: tags, a checklist, a table,
links, and a note with earlier versions for the History panel."""
import time

DAY = 86400000

GROCERIES = """For Saturday's dinner with the Petrovs.

- [x] Olive oil
- [x] Sourdough bread
- [ ] Tomatoes, 1 kg
- [ ] Fresh basil
- [ ] Parmesan
- [ ] Sparkling water

**The market closes at 3 pm.** Pay by card at the cheese stall."""

LISBON = """## Flights

| Day | Flight | Leaves |
|:----|:-------|-------:|
| Fri 14 | TP 1327 | 07:40 |
| Sun 16 | TP 1330 | 19:05 |

## To see
- Alfama at sunset
- Tram 28, early in the morning
- [Time Out Market](https://www.timeoutmarket.com/lisboa/)

> Book the fado evening a week ahead."""

REVIEW_VERSIONS = [
    "Agenda\n- Q3 numbers\n- Hiring",
    "Agenda\n- Q3 numbers\n- Hiring plan for the support team\n- Office move",
    "Agenda\n- Q3 numbers: revenue up 12 %\n- Hiring plan for the support team\n- Office move in November",
]
REVIEW_NOW = """Agenda
- Q3 numbers: revenue up 12 %, costs flat
- Hiring plan for the support team (two people)
- Office move in November
- Budget for the new laptops

Next review on 9 January."""


def document(theme="light", lang="en"):
    now = int(time.time() * 1000)

    def note(i, title, body, tags, age_days, **extra):
        updated = now - int(age_days * DAY)
        out = {"id": f"s{i}", "title": title, "body": body, "created": updated - 3 * DAY, "updated": updated,
               "pinned": False, "tags": tags}
        out.update(extra)
        return out

    review_versions = [{"title": "Quarterly review", "body": body, "time": now - (10 - 3 * k) * DAY}
                       for k, body in enumerate(REVIEW_VERSIONS)]
    notes = [
        note(1, "Weekend groceries", GROCERIES, ["home", "shopping"], 0.02, pinned=True),
        note(2, "Quarterly review", REVIEW_NOW, ["work"], 0.1, versions=review_versions),
        note(3, "Trip to Lisbon", LISBON, ["travel"], 1.2),
        note(4, "Books to read", "- [x] Piranesi\n- [ ] The Left Hand of Darkness\n- [ ] A Gentleman in Moscow",
             ["reading"], 3),
        note(5, "Garden plan", "Tomatoes along the south fence, herbs by the door.\n\nOrder seeds by March.",
             ["home"], 6),
        note(6, "Anna's birthday ideas", "- Pottery class for two\n- The blue scarf from the market\n- Concert tickets",
             ["family"], 12),
        note(7, "Car service", "Winter tyres, oil change. Booked for Tuesday 9:30.", ["home"], 20),
    ]
    return {"settings": {"lang": lang, "theme": theme, "has_pin": False, "sort": "edited"}, "notes": notes}
