# tests for this group of windows
