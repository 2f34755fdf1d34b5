#!/usr/bin/env python3
"""The installer's product code for a version: one code for every build of
that version, so that a rebuild repairs or replaces the installed one and
never installs beside it; another version, another code. Made from the
upgrade code and the version, so that nothing needs keeping by hand.
    product-code.py VERSION"""
import sys
import uuid

UPGRADE_CODE = uuid.UUID("b8301644-33f9-4389-bf4c-c1621f9aa546")  # zarnu.wxs's UpgradeCode
print(str(uuid.uuid5(UPGRADE_CODE, "Zarnu " + sys.argv[1])).upper())
