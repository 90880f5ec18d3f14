#pragma once

// The window asks for Tahoma (and Arial for the citizen number), which Linux does not ship with Thai
// glyphs. Left alone, fontconfig picks a Latin font and borrows Thai glyphs from another, whose tone marks
// then stand above the borrowed line height and get clipped. Mapping both names to a Thai font makes its
// line height the one laid out. Call once before any window is created; a real Tahoma or Arial, where
// installed, still wins.
void InstallThaiFontSubstitutes();
