// The stub families of other platforms: in-app purchases, Windows 8 and UWP
// features, local push notifications and Windows Phone tiles. Each member
// checks what its family checks, prints its notice and answers a fixed value.
#pragma once

// Registers the push family.
void InitPushFunctions();
// Registers the Windows 8 and UWP families.
void InitWin8Functions();
// Registers the in-app purchase family (called by InitOrboFunctions).
void InitIAPFunctions();
// Registers the Windows Phone tile family (called by InitOrboFunctions).
void InitWinPhoneFunctions();
// The push events a platform layer would deliver; none here.
void Push_ProcessEvents();
