#pragma once
// The settings files exactly as Orvex writes them on a first save from its defaults. The unit
// tests of the settings and the whole-program runs hold the files they find against these.

namespace orvex::test {

// "Orvex.ini"
inline constexpr char kDefaultOrvexIni[] =
    "[Client]\nLeft=0\nTop=0\n\n"
    "[TargetServer]\nIP=\nPort=50004\nID=\n\n"
    "[ControlSw]\nSW4-Label=SW4\nSW4=0\nSW5-Label=SW5\nSW5=0\nSW6-Label=SW6\nSW6=0\n"
    "SW7-Label=SW7\nSW7=0\n\n"
    "[SideTone]\nSW=1\nFreqency=800\nVolume=30\nSampleRate=48000\n\n"
    "[KeyPort]\nJ2=3\n\n"
    "[DashPort]\nJ2=2\n\n"
    "[ActiveTime]\nTime(S)=5\n\n"
    "[KeyMode]\nMODE=0\nSpeed=50\nContact=0\nRatio=0\nDotSpace=5\nDashSpace=5\nReverse=0\n"
    "StereoPlug=1\nLocal=1\nKeyBoard=1\n";

// "CwKeyBoard.ini"
inline constexpr char kDefaultCwKeyBoardIni[] =
    "[Form]\nLeft=0\nTop=0\n\n"
    "[Key]\nCharSpace=2\nWordSpace=4\n\n"
    "[MEMO]\n1=\n2=\n3=\n4=\n5=\n";

}  // namespace orvex::test
