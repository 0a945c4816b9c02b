import sys

from mkdisk.main import main

sys.exit(main(sys.argv[1:]))
