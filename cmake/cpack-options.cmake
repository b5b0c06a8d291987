# SPDX-License-Identifier: MIT
# Read by cpack for each generator it runs.

# A .zip stores local times; in UTC they are the same wherever it is made.
set(ENV{TZ} UTC)
