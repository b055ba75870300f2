CASES = {}
SCREENS = {}
