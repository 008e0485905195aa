"""Building the English language data of the correction engine from pinned public sources."""
