#!/usr/bin/env bash
# The lesson pages run as printed and state only what the program shows.
# - Every command of a page's sh blocks is run exactly as printed, from a
#   scratch copy of the repository's root layout (build/hhcalc and the
#   lessons' settings and protocol files), so that nothing is written into the
#   source: each ends with status 0 and draws its figure, with the yellow V
#   trace (an experiment's chart: its blue points), in the current folder; the
#   page shows that figure from images/.
# - Every command has its modern-convention twin beside it (the same words
#   with --convention modern after the settings or protocol file, its
#   potentials as E = Er - V at Er -65 and its currents as -I, its figure
#   X-modern.png, drawn but not shown on the page), and the twin shows the same
#   run: its table, converted back to the 1952 convention, is the command's
#   (the potential and Ii to the rounding of their 2 decimals, the rest byte
#   for byte), an experiment's CSV and summary figures too (each value in mV
#   or µA/cm² converted by its unit, the Ii min and max columns swapped), a
#   --measures command's spike table too (the threshold, peak and AHP
#   converted, every other field byte for byte).
# - Every protocol file of the lessons (X.toml) names in its comments the
#   page's command with the settings file X.hxl whose run it holds, and
#   --protocol X.toml gives exactly that command's samples.
# - Every number in a page's text is either a value of its commands (a
#   stimulus, a time, a file name) or has a row in the table of checks below,
#   which names the command whose run shows it. The run is the page's command
#   with --out added (an experiment's: with --csv, its figures read from
#   standard error); the stated number is read from the page itself and must
#   match the run to the number of decimals written (or the row's tolerance).
# Arguments: the hhcalc executable, the source folder.
src=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

root=$tmp/root
mkdir -p "$root/build" "$root/lessons" "$tmp/tables"
ln -s "$hhcalc" "$root/build/hhcalc"
cp "$src"/lessons/*.hxl "$src"/lessons/*.toml "$root/lessons/"

# Checks: page | command (1 = the page's first) | a phrase of the page |
# which number of the phrase (1 = its first), or =VALUE for a claim in words |
# quantity of the run | tolerance (default: half a unit of the last decimal
# written). Quantities, over the exported table (t V gK gNa n m h Ii):
#   min:COL[:A:B] max:COL[:A:B]    least / greatest value, over [A,B] ms if given
#   tmin:COL[:A:B] tmax:COL[:A:B]  the time of that value
#   at:COL:T                       the value at the sample nearest T ms
#   spikes[:A:B]                   action potentials (V below -50 mV, apart by V above -20 mV)
#   fall:A:B                       V at the sample nearest A minus the least V over [A,B]
#   dev:CMD                        greatest |V| difference, sample by sample, from the run of command CMD
#   tlast                          the time of the last sample
#   gtot:T                         gK + gNa at T plus gL of the settings file
#   set:FIELD                      a value of the command's settings or protocol file (vK vNa vL gK gNa gL Cm K Temp)
#   dset:FIELD:CMD                 that value minus the same of command CMD
#   pulse:N:FIELD                  the command's current pulse N: from, to, strength or length
#   gap:N                          the time from the command's first current pulse to its pulse N
#   kfree                          1 when the command's table stays the same with K of its settings file changed
#   q10:CMD                        the rates' factor per 10 °C: with the three rate multipliers at
#                                  that factor to the power (temperature difference)/10, the settings
#                                  file of command CMD gives this command's table exactly
# Quantities of an experiment's command, over its CSV table (column 1 the key):
#   fig:NAME                       the summary figure NAME (_ for a space)
#   row:COL:KEY                    column COL in the row whose key is KEY
#   first:COL last:COL             column COL in the first / the last row
#   grows:COL:A:B                  1 when |column COL| grows from row to row over the keys from A to B
#   falls:COL                      1 when |column COL| never grows from row to row, and the last is below the first
# Quantities over the command's CSV (--csv: an experiment's table, a plain run's
# traces with INa, IK and IL, --rate-curves' curves, --phase-plane's rows):
#   cext:min|max:COL:OUT           column OUT in the row where column COL is least / greatest
#   cnear:COL:K                    column COL in the row whose column 1 is nearest K
# Quantities over a --measures command's spike table (its --csv):
#   measure:N:NAME                 the measure NAME (its heading without the unit, _ for a space) of
#                                  spike N (last: the last spike); an empty field is no number
#   measure:N:NAME:empty           1 when that field is empty (the run did not reach the measure)
#   measure:rows                   the number of spikes
checks=$(
  cat <<'EOF'
resting.md|1|the whole 10 ms|1|tlast|
resting.md|1|V at 0 mV|1|min:V|
resting.md|1|V at 0 mV|1|max:V|
resting.md|1|n about 0.32|1|at:n:10|
resting.md|1|m about 0.05|1|at:m:10|
resting.md|1|h about 0.60|1|at:h:10|
resting.md|1|no current flows|=0|min:Ii|0.005
resting.md|1|no current flows|=0|max:Ii|0.005
resting.md|1|about 0.68 mS/cm²|1|gtot:5|
resting.md|1|gK 0.37,|1|at:gK:5|
resting.md|1|gNa 0.01,|1|at:gNa:5|
resting.md|1|gL 0.3)|1|set:gL|
resting.md|1|Cm of these settings files is 2 µF/cm²|1|set:Cm|
resting.md|1|The constant K (3.5 in these files)|1|set:K|
resting.md|1|no calculation uses it|=1|kfree|

threshold.md|1|creeps back to rest|=0|spikes|
threshold.md|1|to +1.3 mV at 9.4 ms|1|max:V|
threshold.md|1|to +1.3 mV at 9.4 ms|2|tmax:V|
threshold.md|2|fires a full action potential|=1|spikes|
threshold.md|2|peaks at −102.5 mV at 1.46 ms|1|min:V|
threshold.md|2|peaks at −102.5 mV at 1.46 ms|2|tmin:V|
threshold.md|3|gives only a small hump|=0|spikes|
threshold.md|3|(to −3.4 mV at 1.51 ms)|1|min:V|
threshold.md|3|(to −3.4 mV at 1.51 ms)|2|tmin:V|
threshold.md|4|fires a spike|=1|spikes|
threshold.md|4|(−100.9 mV at 3.45 ms)|1|min:V|
threshold.md|4|(−100.9 mV at 3.45 ms)|2|tmin:V|
threshold.md|5|the smallest pulse from 1 to 1.5 ms that fires is −19.03 µA/cm²|3|fig:threshold|
threshold.md|6|the smallest initial displacement that fires is −6.76 mV|1|fig:threshold|
threshold.md|7|The threshold falls with every longer pulse|=1|falls:2|
threshold.md|7|from −174.7 µA/cm² for the shortest (0.05 ms)|1|first:2|
threshold.md|7|from −174.7 µA/cm² for the shortest (0.05 ms)|2|first:1|
threshold.md|7|to its rheobase of −2.94 µA/cm²|1|fig:rheobase|
threshold.md|7|the threshold of the longest pulse (20 ms)|1|last:1|
threshold.md|7|to its rheobase of −2.94 µA/cm²|1|last:2|
threshold.md|7|at the chronaxie, 1.86 ms|1|fig:chronaxie|

refractory.md|1|0.5 ms each|1|pulse:1:length|
refractory.md|1|20, 10 and 5 ms after the first|1|gap:2|
refractory.md|2|20, 10 and 5 ms after the first|2|gap:2|
refractory.md|3|20, 10 and 5 ms after the first|3|gap:2|
refractory.md|1|The first always fires|=1|spikes:0:10|
refractory.md|2|The first always fires|=1|spikes:0:10|
refractory.md|3|The first always fires|=1|spikes:0:10|
refractory.md|4|(−100.9 mV at 3.45 ms)|1|min:V|
refractory.md|4|(−100.9 mV at 3.45 ms)|2|tmin:V|
refractory.md|1|At 20 ms the second fires a second action potential|1|gap:2|
refractory.md|1|At 20 ms the second fires a second action potential|=2|spikes|
refractory.md|1|(−102.9 mV at 23.1 ms)|1|min:V:15:40|
refractory.md|1|(−102.9 mV at 23.1 ms)|2|tmin:V:15:40|
refractory.md|2|at 10 and 5 ms it gives only a small deflection|1|gap:2|
refractory.md|3|at 10 and 5 ms it gives only a small deflection|2|gap:2|
refractory.md|2|at 10 and 5 ms it gives only a small deflection|=1|spikes|
refractory.md|3|at 10 and 5 ms it gives only a small deflection|=1|spikes|
refractory.md|2|at most 5.4 mV at 10 ms and 0.4 mV at 5 ms|1|dev:4|
refractory.md|2|at most 5.4 mV at 10 ms and 0.4 mV at 5 ms|2|gap:2|
refractory.md|3|at most 5.4 mV at 10 ms and 0.4 mV at 5 ms|3|dev:4|
refractory.md|3|at most 5.4 mV at 10 ms and 0.4 mV at 5 ms|4|gap:2|
refractory.md|4|the last run has the first pulse alone|=1|spikes|
refractory.md|5|(−19.03 µA/cm² for 0.5 ms from 1 ms)|1|fig:single-pulse_threshold|
refractory.md|5|at intervals from 1.5 to 30 ms, start to start|1|first:1|
refractory.md|5|at intervals from 1.5 to 30 ms, start to start|2|last:1|
refractory.md|5|fires at intervals of up to 6.36 ms|1|fig:absolute_refractory_period|
refractory.md|5|At 10 ms the test pulse needs −98.3 µA/cm²|1|row:1:10|
refractory.md|5|At 10 ms the test pulse needs −98.3 µA/cm²|2|row:2:10|
refractory.md|5|from 15.35 ms on, the relative refractory period|1|fig:relative_refractory_period|
refractory.md|5|at 20 ms it is even below it (−13.85 µA/cm²)|1|row:1:20|
refractory.md|5|at 20 ms it is even below it (−13.85 µA/cm²)|2|row:2:20|
refractory.md|6|a single-pulse threshold of −27.47 µA/cm²|1|fig:single-pulse_threshold|
refractory.md|6|an absolute refractory period of 5.53 ms|1|fig:absolute_refractory_period|
refractory.md|6|a relative one of 16.14 ms|1|fig:relative_refractory_period|

anode-break.md|1|fires an action potential on its own|=1|spikes|
anode-break.md|1|(peak −105.9 mV at 19.1 ms at 6.3 °C)|1|min:V|
anode-break.md|1|(peak −105.9 mV at 19.1 ms at 6.3 °C)|2|tmin:V|
anode-break.md|1|(peak −105.9 mV at 19.1 ms at 6.3 °C)|3|set:Temp|
anode-break.md|2|fires too, later (−93.9 mV at 21.5 ms)|1|min:V|
anode-break.md|2|fires too, later (−93.9 mV at 21.5 ms)|2|tmin:V|
anode-break.md|2|fires too, later (−93.9 mV at 21.5 ms)|=1|spikes|
anode-break.md|3|(−103.9 mV at 18.25 ms)|1|min:V|
anode-break.md|3|(−103.9 mV at 18.25 ms)|2|tmin:V|
anode-break.md|3|fires earlier than +20|=1|spikes|

voltage-clamp.md|1|(at most 2.2 mmho)|1|max:gNa|
voltage-clamp.md|1|(3.8 mmho at 8 ms)|1|at:gK:8|
voltage-clamp.md|2|to 20.8 mmho at 1.79 ms and 35.5 mmho at 1.51 ms|1|max:gNa|
voltage-clamp.md|2|to 20.8 mmho at 1.79 ms and 35.5 mmho at 1.51 ms|2|tmax:gNa|
voltage-clamp.md|3|to 20.8 mmho at 1.79 ms and 35.5 mmho at 1.51 ms|3|max:gNa|
voltage-clamp.md|3|to 20.8 mmho at 1.79 ms and 35.5 mmho at 1.51 ms|4|tmax:gNa|
voltage-clamp.md|2|(to 0.7 and 0.2 mmho at 8 ms;|1|at:gNa:8|
voltage-clamp.md|3|(to 0.7 and 0.2 mmho at 8 ms;|2|at:gNa:8|
voltage-clamp.md|2|(17.9 and 27.5 mmho at 8 ms)|1|at:gK:8|
voltage-clamp.md|3|(17.9 and 27.5 mmho at 8 ms)|2|at:gK:8|
voltage-clamp.md|4|every potential from +20 down to −130 mV|1|first:1|
voltage-clamp.md|4|every potential from +20 down to −130 mV|2|last:1|
voltage-clamp.md|4|reverses its sign at −106.5 mV|1|fig:early_current_reversal|
voltage-clamp.md|4|near vNa of these settings (−115 mV)|1|set:vNa|
voltage-clamp.md|4|grows with every step of depolarisation from −20 mV on|=1|grows:4:-20:-130|
voltage-clamp.md|4|(−35.5 µA/cm² at −20 mV, −2544.6 µA/cm² at −80 mV)|1|row:4:-20|
voltage-clamp.md|4|(−35.5 µA/cm² at −20 mV, −2544.6 µA/cm² at −80 mV)|3|row:4:-80|

repetitive-firing.md|1|the membrane fires once and then stays near rest|=1|spikes|
repetitive-firing.md|2|it fires again and again (7 action potentials in the 100 ms)|1|spikes|
repetitive-firing.md|3|for every strength from 0 to −40 µA/cm²|1|first:1|
repetitive-firing.md|3|for every strength from 0 to −40 µA/cm²|2|last:1|
repetitive-firing.md|3|the membrane fires at most once|=1|row:2:-6|
repetitive-firing.md|3|a current threshold, −6.35 µA/cm²|1|fig:repetitive_firing_from|
repetitive-firing.md|3|(at −8 µA/cm² 57.7 Hz, 12 spikes)|1|row:0:-8|
repetitive-firing.md|3|(at −8 µA/cm² 57.7 Hz, 12 spikes)|2|row:3:-8|
repetitive-firing.md|3|(at −8 µA/cm² 57.7 Hz, 12 spikes)|3|row:2:-8|
repetitive-firing.md|3|the frequency rises with the current|=1|grows:3:-8:-40|
repetitive-firing.md|3|to 89.3 Hz at −40 µA/cm²|1|row:3:-40|
repetitive-firing.md|3|to 89.3 Hz at −40 µA/cm²|2|last:1|

ttx-tea.md|2|with gNa 0|1|set:gNa|
ttx-tea.md|3|with gK 0|1|set:gK|
ttx-tea.md|2|the red gNa stays at zero|=0|max:gNa:0.01:10|0.005
ttx-tea.md|3|the green gK stays at zero|=0|max:gK:0.01:10|0.005
ttx-tea.md|3|(−66.7 mV at 10 ms)|1|at:V:10|
ttx-tea.md|3|(−66.7 mV at 10 ms)|2|tlast|

temperature.md|1|at 6.3, 16.3 and 26.3 °C|1|set:Temp|
temperature.md|2|at 6.3, 16.3 and 26.3 °C|2|set:Temp|
temperature.md|3|at 6.3, 16.3 and 26.3 °C|3|set:Temp|
temperature.md|2|a factor of 3 per 10 °C|1|q10:1|
temperature.md|2|a factor of 3 per 10 °C|2|dset:Temp:1|
temperature.md|2|(−81.6 mV at 2.8 ms against −100.9 mV at 3.45 ms)|1|min:V|
temperature.md|2|(−81.6 mV at 2.8 ms against −100.9 mV at 3.45 ms)|2|tmin:V|
temperature.md|1|(−81.6 mV at 2.8 ms against −100.9 mV at 3.45 ms)|3|min:V|
temperature.md|1|(−81.6 mV at 2.8 ms against −100.9 mV at 3.45 ms)|4|tmin:V|
temperature.md|3|(to −9.5 mV)|1|min:V|
temperature.md|3|no spike|=0|spikes|
temperature.md|4|still fires (−61.4 mV at 0.47 ms)|1|min:V|
temperature.md|4|still fires (−61.4 mV at 0.47 ms)|2|tmin:V|
temperature.md|4|still fires (−61.4 mV at 0.47 ms)|=1|spikes|
temperature.md|5|(−61.8 mV at 1.6 ms)|1|min:V|
temperature.md|5|(−61.8 mV at 1.6 ms)|2|tmin:V|
temperature.md|5|so does a stronger pulse|=1|spikes|
temperature.md|6|This pulse fires at every temperature|=0|fig:runs_without_a_spike|
temperature.md|7|This pulse fires at every temperature|=0|fig:runs_without_a_spike|
temperature.md|6|The spike narrows with every step in temperature|=1|falls:2|
temperature.md|6|from 1.25 ms at 6.3 °C to 0.31 ms at 26.3 °C|1|row:2:6.3|
temperature.md|6|from 1.25 ms at 6.3 °C to 0.31 ms at 26.3 °C|3|row:2:26.3|
temperature.md|7|its peak shrinks with every step|=1|falls:2|
temperature.md|7|from −104.0 mV to −61.8 mV|1|row:2:6.3|
temperature.md|7|from −104.0 mV to −61.8 mV|2|row:2:26.3|

gate-powers.md|1|The usual membrane fires (−100.9 mV at 3.45 ms)|1|min:V|
gate-powers.md|1|The usual membrane fires (−100.9 mV at 3.45 ms)|2|tmin:V|
gate-powers.md|1|The usual membrane fires (−100.9 mV at 3.45 ms)|=1|spikes|
gate-powers.md|2|gK about 11.4 mmho at rest|1|at:gK:0.02|
gate-powers.md|2|(V 11.1 mV at 10 ms)|1|at:V:10|
gate-powers.md|2|(V 11.1 mV at 10 ms)|2|tlast|
gate-powers.md|2|the pulse does not fire|=0|spikes|
gate-powers.md|2|moves V by only 0.2 mV|1|fall:1:2|
gate-powers.md|2|a total conductance of about 11.7 mS/cm²|1|gtot:0.02|
gate-powers.md|3|before the pulse (−109.8 mV at 0.45 ms)|1|min:V|
gate-powers.md|3|before the pulse (−109.8 mV at 0.45 ms)|2|tmin:V|
gate-powers.md|3|(V −24.5 mV at 10 ms)|1|at:V:10|
gate-powers.md|3|(V −24.5 mV at 10 ms)|2|tlast|
ionic-currents.md|1|it grows to 747.9 µA/cm² at 2.25 ms|1|cext:max:8:8|
ionic-currents.md|1|it grows to 747.9 µA/cm² at 2.25 ms|2|cext:max:8:1|
ionic-currents.md|1|(to −832.7 µA/cm² at 2.25 ms)|1|cext:min:9:9|
ionic-currents.md|1|(to −832.7 µA/cm² at 2.25 ms)|2|cext:min:9:1|
ionic-currents.md|1|at most 439.7 µA/cm²|1|cext:max:11:11|
ionic-currents.md|2|(at most 212.1 µA/cm², at 2.5 ms)|1|cext:max:8:8|
ionic-currents.md|2|(at most 212.1 µA/cm², at 2.5 ms)|2|cext:max:8:1|
ionic-currents.md|2|(−120.4 µA/cm² at 8 ms)|1|cnear:9:8|

rate-curves.md|1|from −120 to +80 mV|1|first:1|
rate-curves.md|1|from −120 to +80 mV|2|last:1|
rate-curves.md|1|At rest n∞ is 0.32, m∞ 0.05 and h∞ 0.60|1|row:4:0|
rate-curves.md|1|At rest n∞ is 0.32, m∞ 0.05 and h∞ 0.60|2|row:8:0|
rate-curves.md|1|At rest n∞ is 0.32, m∞ 0.05 and h∞ 0.60|3|row:12:0|
rate-curves.md|1|τm is at most 0.50 ms|1|cext:max:9:9|
rate-curves.md|1|τh peaks at 8.58 ms (at 2 mV)|1|cext:max:13:13|
rate-curves.md|1|τh peaks at 8.58 ms (at 2 mV)|2|cext:max:13:1|
rate-curves.md|1|τn at 5.79 ms (at 12 mV)|1|cext:max:5:5|
rate-curves.md|1|τn at 5.79 ms (at 12 mV)|2|cext:max:5:1|
rate-curves.md|2|at 16.3 °C τh peaks at 2.86 ms|2|cext:max:13:13|
rate-curves.md|3|its fastest, −219.8 mV/ms, at −71.2 mV|1|cext:min:3:3|
rate-curves.md|3|its fastest, −219.8 mV/ms, at −71.2 mV|2|cext:min:3:2|
rate-curves.md|3|(at most 53.2 mV/ms)|1|cext:max:3:3|

sweeps.md|1|it fires 3 spikes|1|spikes|
sweeps.md|2|gives 3 spikes|1|row:2:120|
sweeps.md|2|a single spike at 90 and 60 mS/cm²|=1|row:2:90|
sweeps.md|2|a single spike at 90 and 60 mS/cm²|=1|row:2:60|
sweeps.md|2|from 45 mS/cm² down the membrane no longer fires|=0|row:2:45|
sweeps.md|2|from 45 mS/cm² down the membrane no longer fires|=0|row:2:0|
sweeps.md|3|from 62.4 Hz at the standard|1|row:2:36|
sweeps.md|3|to 84.4 Hz at 9 mS/cm²|1|row:2:9|
sweeps.md|3|the frequency, which needs two spikes, is 0|=0|row:2:0|
sweeps.md|4|the threshold grows with every step in temperature|=1|grows:2:6.3:26.3|
sweeps.md|4|from −19.03 at 6.3 °C|1|row:2:6.3|
sweeps.md|4|to −55.9 at 26.3 °C|1|row:2:26.3|
sweeps.md|5|the first spike narrows from 1.39 ms at 6.3 °C|1|row:2:6.3|
sweeps.md|5|to 0.85 ms at 11.3 °C and 0.58 ms at 16.3 °C|1|row:2:11.3|
sweeps.md|5|to 0.85 ms at 11.3 °C and 0.58 ms at 16.3 °C|3|row:2:16.3|
sweeps.md|5|the steady current no longer fires at all|=2|fig:runs_without_a_spike|
sweeps.md|6|it gives 3 spikes at vK 12 and 6 mV|1|row:2:12|
sweeps.md|6|it gives 3 spikes at vK 12 and 6 mV|1|row:2:6|
sweeps.md|6|4 at 0 and −6 mV|1|row:2:0|
sweeps.md|6|4 at 0 and −6 mV|1|row:2:-6|
sweeps.md|6|at −12 mV only 1, after which|2|row:2:-12|

two-pulse-clamps.md|1|the standard membrane at 6.3 °C|1|set:Temp|
two-pulse-clamps.md|1|the largest peak current, 2405.85 µA/cm²|1|row:3:40|
two-pulse-clamps.md|1|leaves 0.61 of it|1|row:4:0|
two-pulse-clamps.md|1|leaves only 0.02|1|row:4:-40|
two-pulse-clamps.md|1|its midpoint at V½ −3.32 mV|1|fig:V½|
two-pulse-clamps.md|1|a slope of 7.27 mV|1|fig:slope|
two-pulse-clamps.md|2|only 0.13 of the first one's current|1|row:4:1|
two-pulse-clamps.md|2|after 10 ms 0.70|2|row:4:10|
two-pulse-clamps.md|2|after 40 ms 0.99|2|row:4:40|
two-pulse-clamps.md|2|a time constant of 8.519 ms|1|fig:time_constant|
two-pulse-clamps.md|3|is 471.7 µA/cm² at +30 mV|1|row:2:30|
two-pulse-clamps.md|3|and −754.3 µA/cm² at −30 mV|1|row:2:-30|
two-pulse-clamps.md|3|reverses at +6.3 mV|1|fig:tail_current_reversal|
two-pulse-clamps.md|3|between vK of these settings (+12 mV)|1|set:vK|
two-pulse-clamps.md|3|and vNa (−115 mV)|1|set:vNa|

stimulus-shapes.md|1|fires no action potential at all|=0|spikes|
stimulus-shapes.md|2|the same ramp over 10 ms fires one|=1|spikes|
stimulus-shapes.md|3|it fires 5 action potentials|1|spikes|
stimulus-shapes.md|3|one in each depolarising half cycle|=5|spikes|
stimulus-shapes.md|4|5 action potentials with seed 1, 6 with seed 2|1|spikes|
stimulus-shapes.md|5|5 action potentials with seed 1, 6 with seed 2|3|spikes|

spike-measures.md|1|the threshold is −14.43 mV, and the spike begins at 1.08 ms|1|measure:1:threshold|
spike-measures.md|1|the threshold is −14.43 mV, and the spike begins at 1.08 ms|2|measure:1:onset|
spike-measures.md|1|It peaks at −102.48 mV, an amplitude of 88.05 mV, 0.38 ms after its onset, that is at 1.46 ms|1|measure:1:peak|
spike-measures.md|1|It peaks at −102.48 mV, an amplitude of 88.05 mV, 0.38 ms after its onset, that is at 1.46 ms|2|measure:1:amplitude|
spike-measures.md|1|It peaks at −102.48 mV, an amplitude of 88.05 mV, 0.38 ms after its onset, that is at 1.46 ms|3|measure:1:time_to_peak|
spike-measures.md|1|It peaks at −102.48 mV, an amplitude of 88.05 mV, 0.38 ms after its onset, that is at 1.46 ms|4|tmin:V|
spike-measures.md|1|the plotted trace has its lowest sample (−102.48 mV)|1|min:V|
spike-measures.md|1|It rises at most at 220.0 mV/ms, is 1.31 ms wide|1|measure:1:max_rise|
spike-measures.md|1|It rises at most at 220.0 mV/ms, is 1.31 ms wide|2|measure:1:half-width|
spike-measures.md|1|to an AHP of 10.97 mV, 3.34 ms after the peak|1|measure:1:AHP|
spike-measures.md|1|to an AHP of 10.97 mV, 3.34 ms after the peak|2|measure:1:AHP_time|
spike-measures.md|2|The table has 7 rows, one per spike|1|measure:rows|
spike-measures.md|2|(at its onset, 18.81 ms, h is 0.32 against 0.60 at rest and n 0.47 against 0.32)|1|measure:2:onset|
spike-measures.md|2|(at its onset, 18.81 ms, h is 0.32 against 0.60 at rest and n 0.47 against 0.32)|2|at:h:18.81|
spike-measures.md|2|(at its onset, 18.81 ms, h is 0.32 against 0.60 at rest and n 0.47 against 0.32)|3|at:h:0|
spike-measures.md|2|(at its onset, 18.81 ms, h is 0.32 against 0.60 at rest and n 0.47 against 0.32)|4|at:n:18.81|
spike-measures.md|2|(at its onset, 18.81 ms, h is 0.32 against 0.60 at rest and n 0.47 against 0.32)|5|at:n:0|
spike-measures.md|2|threshold −7.21 mV, peak −100.88 mV, amplitude 93.67 mV, max rise 209.1 mV/ms, half-width 1.39 ms|1|measure:1:threshold|
spike-measures.md|2|threshold −7.21 mV, peak −100.88 mV, amplitude 93.67 mV, max rise 209.1 mV/ms, half-width 1.39 ms|2|measure:1:peak|
spike-measures.md|2|threshold −7.21 mV, peak −100.88 mV, amplitude 93.67 mV, max rise 209.1 mV/ms, half-width 1.39 ms|3|measure:1:amplitude|
spike-measures.md|2|threshold −7.21 mV, peak −100.88 mV, amplitude 93.67 mV, max rise 209.1 mV/ms, half-width 1.39 ms|4|measure:1:max_rise|
spike-measures.md|2|threshold −7.21 mV, peak −100.88 mV, amplitude 93.67 mV, max rise 209.1 mV/ms, half-width 1.39 ms|5|measure:1:half-width|
spike-measures.md|2|(threshold −10.93 mV, amplitude 80.10 mV, max rise 153.8 mV/ms, half-width 1.28 ms)|1|measure:2:threshold|
spike-measures.md|2|(threshold −10.93 mV, amplitude 80.10 mV, max rise 153.8 mV/ms, half-width 1.28 ms)|2|measure:2:amplitude|
spike-measures.md|2|(threshold −10.93 mV, amplitude 80.10 mV, max rise 153.8 mV/ms, half-width 1.28 ms)|3|measure:2:max_rise|
spike-measures.md|2|(threshold −10.93 mV, amplitude 80.10 mV, max rise 153.8 mV/ms, half-width 1.28 ms)|4|measure:2:half-width|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|1|measure:4:threshold|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|2|measure:4:peak|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|3|measure:4:amplitude|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|4|measure:4:half-width|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|1|measure:7:threshold|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|2|measure:7:peak|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|3|measure:7:amplitude|
spike-measures.md|2|threshold (−11.1 mV), peak (−90.45 mV), amplitude (79.40 mV) and half-width (1.27 ms)|4|measure:7:half-width|
spike-measures.md|2|the seventh, the last|=7|measure:rows|
spike-measures.md|2|the AHP of the fourth is 10.64 mV|1|measure:4:AHP|
spike-measures.md|2|The last spike has no AHP|=1|measure:last:AHP:empty|
spike-measures.md|1|to compare with the spike above at 6.3 °C|1|set:Temp|
spike-measures.md|3|the half-width from 1.31 ms at 6.3 °C to 0.51 ms at 16.3 °C and 0.28 ms at 26.3 °C|3|measure:1:half-width|
spike-measures.md|1|the half-width from 1.31 ms at 6.3 °C to 0.51 ms at 16.3 °C and 0.28 ms at 26.3 °C|1|measure:1:half-width|
spike-measures.md|1|the half-width from 1.31 ms at 6.3 °C to 0.51 ms at 16.3 °C and 0.28 ms at 26.3 °C|2|set:Temp|
spike-measures.md|3|the half-width from 1.31 ms at 6.3 °C to 0.51 ms at 16.3 °C and 0.28 ms at 26.3 °C|4|set:Temp|
spike-measures.md|4|the half-width from 1.31 ms at 6.3 °C to 0.51 ms at 16.3 °C and 0.28 ms at 26.3 °C|5|measure:1:half-width|
spike-measures.md|4|the half-width from 1.31 ms at 6.3 °C to 0.51 ms at 16.3 °C and 0.28 ms at 26.3 °C|6|set:Temp|
spike-measures.md|1|the time to peak from 0.38 ms to 0.20 and 0.08 ms|1|measure:1:time_to_peak|
spike-measures.md|3|the time to peak from 0.38 ms to 0.20 and 0.08 ms|2|measure:1:time_to_peak|
spike-measures.md|4|the time to peak from 0.38 ms to 0.20 and 0.08 ms|3|measure:1:time_to_peak|
spike-measures.md|1|the AHP time from 3.34 ms to 1.74 and 1.20 ms|1|measure:1:AHP_time|
spike-measures.md|3|the AHP time from 3.34 ms to 1.74 and 1.20 ms|2|measure:1:AHP_time|
spike-measures.md|4|the AHP time from 3.34 ms to 1.74 and 1.20 ms|3|measure:1:AHP_time|
spike-measures.md|1|(amplitude 88.05, 75.52 and 46.47 mV)|1|measure:1:amplitude|
spike-measures.md|3|(amplitude 88.05, 75.52 and 46.47 mV)|2|measure:1:amplitude|
spike-measures.md|4|(amplitude 88.05, 75.52 and 46.47 mV)|3|measure:1:amplitude|
spike-measures.md|3|faster at 16.3 °C (312.7 mV/ms against 220.0)|1|set:Temp|
spike-measures.md|3|faster at 16.3 °C (312.7 mV/ms against 220.0)|2|measure:1:max_rise|
spike-measures.md|1|faster at 16.3 °C (312.7 mV/ms against 220.0)|3|measure:1:max_rise|
spike-measures.md|4|then slower again at 26.3 °C (255.5 mV/ms)|1|set:Temp|
spike-measures.md|4|then slower again at 26.3 °C (255.5 mV/ms)|2|measure:1:max_rise|
spike-measures.md|3|The threshold hardly moves (−14.79 and −14.92 mV)|1|measure:1:threshold|
spike-measures.md|4|The threshold hardly moves (−14.79 and −14.92 mV)|2|measure:1:threshold|
EOF
)

# numbers TEXT: the numbers of a text, one a line, with − read as a minus.
numbers() {
  sed 's/−/-/g' <<<"$1" | grep -oE '(^|[^A-Za-z0-9._-])[-+]?[0-9]+(\.[0-9]+)?' | sed -E 's/^[^-+0-9]//; s/^\+//'
}
# prose PAGE: the page without its code blocks, code spans, pictures and link targets.
prose() {
  awk '/^```/ { code = !code; next } !code' "$1" | sed -E 's/`[^`]*`//g; s/!\[[^]]*\]\([^)]*\)//g; s/\]\([^)]*\)/]/g'
}
# commands PAGE: the lines of its sh blocks in the 1952 convention (the
# numbering of the checks); modern_commands PAGE: their twins.
commands() { awk '/^```/ { code = !code; next } code && NF && !/ --convention modern /' "$1"; }
modern_commands() { awk '/^```/ { code = !code; next } code && NF && / --convention modern /' "$1"; }
# Er of the modern twins (the default).
er=-65

# table PAGE N: the exported table of the page's command N (its command with --out).
table() {
  local f=$tmp/tables/${1%.md}-$2.txt
  if [ ! -f "$f" ]; then
    local line
    line=$(commands "$src/lessons/$1" | sed -n "${2}p")
    if [[ $line == *" --experiment "* || $line == *" --rate-curves"* || $line == *" --phase-plane"* ]]; then
      (cd "$root" && bash -c "$line --csv '$f'" 2>"$f.fig") || return 1
    else
      (cd "$root" && bash -c "$line --out '$f.dat'" >/dev/null 2>&1) || return 1
      tr -d '\r\032' <"$f.dat" >"$f"
    fi
  fi
  echo "$f"
}
# csv_table PAGE N: the CSV of the page's command N (its command with --csv).
csv_table() {
  local f=$tmp/tables/${1%.md}-$2.csv
  if [ ! -f "$f" ]; then
    local line
    line=$(commands "$src/lessons/$1" | sed -n "${2}p")
    (cd "$root" && bash -c "$line --csv '$f'" >/dev/null 2>&1) || return 1
  fi
  echo "$f"
}
# settings_of PAGE N: the settings (or protocol) file its command N names.
settings_of() { commands "$src/lessons/$1" | sed -n "${2}p" | sed -nE 's/.*--(settings|protocol) ([^ ]+).*/\2/p'; }

# quantity PAGE N Q: the value of quantity Q in the run of the page's command N.
quantity() {
  local page=$1 n=$2 q=$3 f
  IFS=: read -r -a p <<<"$q"
  f=$(table "$page" "$n") || { echo "run failed"; return; }
  local col
  case "${p[1]:-}" in t) col=1 ;; V) col=2 ;; gK) col=3 ;; gNa) col=4 ;; n) col=5 ;; m) col=6 ;; h) col=7 ;; Ii) col=8 ;; *) col=0 ;; esac
  case "${p[0]}" in
    min | max | tmin | tmax)
      awk -F'\t' -v c="$col" -v k="${p[0]}" -v a="${p[2]:--1e9}" -v b="${p[3]:-1e9}" '
        $1 + 0 >= a && $1 + 0 <= b { v = $c + 0
          if (!seen || (k ~ /min/ ? v < best : v > best)) { best = v; at = $1 + 0; seen = 1 } }
        END { print (k ~ /^t/ ? at : best) }' "$f" ;;
    at) awk -F'\t' -v c="$col" -v t="${p[2]}" '{ d = $1 - t; d = d < 0 ? -d : d; if (NR == 1 || d < bd) { bd = d; v = $c + 0 } } END { print v }' "$f" ;;
    spikes) awk -F'\t' -v a="${p[1]:--1e9}" -v b="${p[2]:-1e9}" '
        $1 + 0 >= a && $1 + 0 <= b { if ($2 + 0 < -50 && !down) { down = 1; s++ } if ($2 + 0 > -20) down = 0 }
        END { print s + 0 }' "$f" ;;
    fall) awk -F'\t' -v a="${p[1]}" -v b="${p[2]}" '
        { d = $1 - a; d = d < 0 ? -d : d; if (NR == 1 || d < bd) { bd = d; v0 = $2 + 0 } }
        $1 + 0 >= a && $1 + 0 <= b && (!seen || $2 + 0 < lo) { lo = $2 + 0; seen = 1 }
        END { print v0 - lo }' "$f" ;;
    dset) awk -v x="$(quantity "$page" "$n" "set:${p[1]}")" -v y="$(quantity "$page" "${p[2]}" "set:${p[1]}")" 'BEGIN { print x - y }' ;;
    dev)
      local g
      g=$(table "$page" "${p[1]}") || { echo "run failed"; return; }
      paste "$f" "$g" | awk -F'\t' '{ d = $2 - $10; d = d < 0 ? -d : d; if (d > m) m = d } END { print m + 0 }' ;;
    tlast) awk -F'\t' 'END { print $1 + 0 }' "$f" ;;
    gtot)
      local gl
      gl=$(quantity "$page" "$n" set:gL)
      awk -F'\t' -v t="${p[1]}" -v gl="$gl" '{ d = $1 - t; d = d < 0 ? -d : d; if (NR == 1 || d < bd) { bd = d; v = $3 + $4 } } END { print v + gl }' "$f" ;;
    set)
      local i key file
      case "${p[1]}" in vK) i=1 key=vK_mV ;; vNa) i=2 key=vNa_mV ;; vL) i=3 key=vL_mV ;; gK) i=4 key=gK_mS_per_cm2 ;;
        gNa) i=5 key=gNa_mS_per_cm2 ;; gL) i=6 key=gL_mS_per_cm2 ;; Cm) i=7 key=cm_uF_per_cm2 ;; K) i=8 key=k ;; Temp) i=9 key=temperature_C ;; esac
      file=$root/$(settings_of "$page" "$n")
      if [[ $file == *.toml ]]; then
        awk -v k="$key" '$1 == k && $2 == "=" { print $3 + 0; exit }' "$file"
      else
        awk -v i="$i" 'NR == 1 { print $i + 0 }' "$file"
      fi ;;
    fig) sed -n "s/^${p[1]//_/ } = \([^ ]*\).*/\1/p" "$f.fig" | head -n 1 ;;
    row) awk -F, -v c="${p[1]}" -v k="${p[2]}" 'NR > 1 { d = $1 - k; if (d < 1e-9 && d > -1e-9) { print $c + 0; exit } }' "$f" ;;
    grows) awk -F, -v c="${p[1]}" -v a="${p[2]}" -v b="${p[3]}" '
        BEGIN { lo = a < b ? a : b; hi = a < b ? b : a; ok = 1 }
        NR > 1 && $1 + 0 >= lo && $1 + 0 <= hi { v = $c < 0 ? -$c : $c; if (n++ && v <= last) ok = 0; last = v }
        END { print (ok && n >= 2) }' "$f" ;;
    first) awk -F, -v c="${p[1]}" 'NR == 2 { print $c + 0 }' "$f" ;;
    last) awk -F, -v c="${p[1]}" 'NR > 1 { v = $c + 0 } END { print v }' "$f" ;;
    falls) awk -F, -v c="${p[1]}" '
        BEGIN { ok = 1 } NR > 1 { v = $c < 0 ? -$c : $c; if (n++ && v > last) ok = 0; if (n == 1) first = v; last = v }
        END { print (ok && n >= 2 && last < first) }' "$f" ;;
    pulse | gap)
      local pulses
      pulses=$(commands "$src/lessons/$page" | sed -n "${n}p" | grep -oE -- '--current-pulse [^ ]+' | cut -d' ' -f2)
      awk -F: -v k="${p[0]}" -v j="${p[1]}" -v w="${p[2]:-}" '
        NR == 1 { first = $1 } NR == j { from = $1; to = $2; s = $3 }
        END { if (k == "gap") print from - first; else if (w == "from") print from; else if (w == "to") print to;
              else if (w == "strength") print s; else print to - from }' <<<"$pulses" ;;
    kfree)
      local line settings
      settings=$(settings_of "$page" "$n")
      line=$(commands "$src/lessons/$page" | sed -n "${n}p")
      awk 'NR == 1 { $8 = "9.90000000000000E+0001" } { print }' "$root/$settings" >"$tmp/k.hxl"
      (cd "$root" && bash -c "${line/--settings $settings/--settings $tmp/k.hxl} --out '$tmp/k.dat'" 2>/dev/null) &&
        tr -d '\r\032' <"$tmp/k.dat" | cmp -s - "$f" && echo 1 || echo 0 ;;
    q10)
      local ref_settings this_settings ref_line out
      ref_settings=$root/$(settings_of "$page" "${p[1]}")
      this_settings=$root/$(settings_of "$page" "$n")
      ref_line=$(commands "$src/lessons/$page" | sed -n "${p[1]}p")
      # Every factor from 1 to 4 in steps of 0.5: the one whose table matches.
      for factor in 1.5 2 2.5 3 3.5 4; do
        awk -v f="$factor" -v ref="$ref_settings" 'BEGIN { getline a <ref; close(ref); split(a, r, " ") }
          NR == 1 { split($0, x, " "); m = f ^ ((x[9] - r[9]) / 10) }
          END { RS = "\r\n"; ORS = "\r\n"; n = 0
                while ((getline l <ref) > 0) { n++; if (n == 2) { split(l, w, " "); l = w[1] " " w[2] " " w[3] sprintf("  %.14E  %.14E  %.14E", m, m, m) } print l } }' \
          "$this_settings" >"$tmp/q10.hxl"
        out=$(cd "$root" && bash -c "${ref_line/--settings ${ref_settings#"$root/"}/--settings $tmp/q10.hxl} --out '$tmp/q10.dat'" 2>/dev/null && tr -d '\r\032' <"$tmp/q10.dat" | cmp -s - "$f" && echo "$factor")
        [ -n "$out" ] && { echo "$out"; return; }
      done
      echo "no factor" ;;
    cext)
      local g
      g=$(csv_table "$page" "$n") || { echo "run failed"; return; }
      awk -F, -v k="${p[1]}" -v c="${p[2]}" -v o="${p[3]}" '
        NR > 1 && $c != "" { v = $c + 0; if (!seen || (k == "min" ? v < best : v > best)) { best = v; out = $o + 0; seen = 1 } }
        END { print out }' "$g" ;;
    measure)
      local g name=${p[2]:-}
      g=$(csv_table "$page" "$n") || { echo "run failed"; return; }
      awk -F, -v s="${p[1]}" -v name="${name//_/ }" -v e="${p[3]:-}" '
        NR == 1 { for (i = 1; i <= NF; ++i) { h = $i; sub(/ \([^)]*\)$/, "", h); if (h == name) c = i } next }
        { rows = NR - 1; if (s == "last" || $1 == s) { v = $c; found = 1 } }
        END { if (s == "rows") print rows + 0; else if (!c) print "no measure " name; else if (!found) print "no spike " s
              else if (e == "empty") print (v == ""); else print (v == "" ? "empty" : v + 0) }' "$g" ;;
    cnear)
      local g
      g=$(csv_table "$page" "$n") || { echo "run failed"; return; }
      awk -F, -v c="${p[1]}" -v t="${p[2]}" '
        NR > 1 { d = $1 - t; d = d < 0 ? -d : d; if (NR == 2 || d < bd) { bd = d; v = $c + 0 } } END { print v }' "$g" ;;
    *) echo "unknown quantity $q" ;;
  esac
}

# within STATED VALUE TOLERANCE: whether the value shows the stated number.
within() {
  local tol=$3
  if [ -z "$tol" ]; then
    local decimals=0
    local whole=${1%.*}
    [[ $1 == *.* ]] && decimals=$((${#1} - ${#whole} - 1))
    tol=$(awk -v d="$decimals" 'BEGIN { print 0.5 / 10 ^ d + 1e-9 }')
  fi
  awk -v s="$1" -v v="$2" -v t="$tol" 'BEGIN { d = s - v; d = d < 0 ? -d : d; exit !(v ~ /^-?[0-9.e+-]+$/ && d <= t) }'
}

# input_value V: whether |V| is one of the values written in the page's commands ($inputs).
input_value() {
  local a
  a=$(awk -v v="$1" 'BEGIN { print (v < 0 ? -v : v) + 0 }')
  [[ $inputs == *" $a "* ]]
}

count=0
pages=0
for page_path in "$src"/lessons/*.md; do
  page=$(basename "$page_path")
  pages=$((pages + 1))
  text=$(prose "$page_path")
  mapfile -t lines < <(commands "$page_path")
  mapfile -t twins < <(modern_commands "$page_path")
  inputs=" $(printf '%s\n' "${lines[@]}" | sed 's/^[^ ]*//' | grep -oE '[0-9]+(\.[0-9]+)?' | awk '{ print $1 + 0 }' | tr '\n' ' ') "

  # 1. The commands as printed, and their modern twins.
  for line in "${lines[@]}" "${twins[@]}"; do
    case "$line" in
      "build/hhcalc --batch "*) ;;
      *) fail "$page: '$line' is not a batch command run from the repository's root (build/hhcalc --batch ...)"; continue ;;
    esac
    read -r -a words <<<"$line"
    png=""
    for ((i = 0; i < ${#words[@]}; ++i)); do [ "${words[i]}" = "--png" ] && png=${words[i + 1]}; done
    [ -n "$png" ] || { fail "$page: no --png in: $line"; continue; }
    case "$png" in */*) fail "$page: the figure $png does not go to the current folder: $line" ;; esac
    rm -f "$root/$png"
    (cd "$root" && bash -c "$line") >/dev/null 2>"$tmp/err.txt"
    status=$?
    count=$((count + 1))
    [ "$status" -eq 0 ] || { fail "$page: exit status $status: $line: $(cat "$tmp/err.txt")"; continue; }
    [ -s "$root/$png" ] || { fail "$page: no picture: $line"; continue; }
    is_png "$root/$png" || fail "$page: not a PNG: $png"
    if [[ $line != *" --convention modern "* ]]; then
      grep -qF "(images/$(basename "$png"))" "$page_path" || fail "$page: the page does not show images/$(basename "$png")"
      [ -f "$src/lessons/images/$(basename "$png")" ] || fail "$page: lessons/images/$(basename "$png") is missing"
    fi
    if command -v convert >/dev/null; then
      colour='#FFFF00'
      # A chart (an experiment's, the rate curves, the phase plane): its blue series.
      [[ $line == *" --experiment "* || $line == *" --rate-curves"* || $line == *" --phase-plane"* ]] && colour='#0000FF'
      yellow=$(convert "$root/$png" -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:int(mean*w*h+0.5)]' info:)
      [ "${yellow:-0}" -gt 50 ] || fail "$page: hardly any pixels of $colour ($yellow) in $png"
    fi
  done

  # 1b. Every command has its modern twin, and the twin shows the same run.
  [ "${#twins[@]}" -eq "${#lines[@]}" ] || fail "$page: ${#lines[@]} commands but ${#twins[@]} modern twins"
  for line in "${lines[@]}"; do
    png=$(sed -nE 's/.*--png ([^ ]+).*/\1/p' <<<"$line")
    twin=""
    for t in "${twins[@]}"; do [[ $t == *" --png ${png%.png}-modern.png"* ]] && twin=$t; done
    [ -n "$twin" ] || { fail "$page: no modern twin (--png ${png%.png}-modern.png) of: $line"; continue; }
    [[ $twin == *" --convention modern "* ]] || fail "$page: the twin says no --convention modern: $twin"
    [ "$(sed 's/ --convention modern//; s/ --png [^ ]*//; s/[-0-9.:,]//g' <<<"$twin")" = "$(sed 's/ --png [^ ]*//; s/[-0-9.:,]//g' <<<"$line")" ] ||
      fail "$page: the twin's options are not the command's: $twin"
    a=$tmp/twin-1952 b=$tmp/twin-modern
    if [[ $line == *" --rate-curves"* || $line == *" --phase-plane"* ]]; then
      (cd "$root" && bash -c "$line --csv '$a.csv'" >/dev/null 2>&1 && bash -c "$twin --csv '$b.csv'" >/dev/null 2>&1) ||
        { fail "$page: $twin failed"; continue; }
      # The rate curves at E are those at V = Er - E, where both have that
      # potential; the phase plane's rows are the command's with E = Er - V
      # and dE/dt = -dV/dt.
      python3 - "$a.csv" "$b.csv" "$er" "$([[ $line == *" --rate-curves"* ]] && echo rates || echo phase)" >"$tmp/twin.txt" <<'PY' ||
import csv, sys
a = list(csv.reader(open(sys.argv[1]))); b = list(csv.reader(open(sys.argv[2]))); er = float(sys.argv[3])
def near(x, y, tol): return abs(x - y) <= tol * (abs(x) + 1)
bad = []
if sys.argv[4] == "rates":
    old = {float(r[0]): r for r in a[1:]}
    shared = 0
    for r in b[1:]:
        v = er - float(r[0])
        if v not in old: continue
        shared += 1
        if not all(near(float(x), float(y), 1e-9) for x, y in zip(r[1:], old[v][1:])): bad.append(f"E {r[0]}: {r} against {old[v]}")
    if shared < 100: bad.append(f"only {shared} potentials in both")
    if a[0][1:] != b[0][1:]: bad.append("the headers differ")
else:
    if len(a) != len(b): bad.append("rows differ")
    for r, s in zip(a[1:], b[1:]):
        if r[0] != s[0] or not near(er - float(s[1]), float(r[1]), 1e-5) or not near(-float(s[2]), float(r[2]), 1e-12): bad.append(f"{r} against {s}")
print("\n".join(bad[:3]))
sys.exit(1 if bad else 0)
PY
        fail "$page: the twin's CSV is not the command's: $(head -n 3 "$tmp/twin.txt"): $twin"
    elif [[ $line == *" --experiment "* ]]; then
      (cd "$root" && bash -c "$line --csv '$a.csv'" 2>"$a.fig" >/dev/null && bash -c "$twin --csv '$b.csv'" 2>"$b.fig" >/dev/null) ||
        { fail "$page: $twin failed"; continue; }
      # The CSV: each cell in mV is E = Er - V, each in µA/cm² is -I, and the
      # current columns "X min" and "X max" trade places.
      awk -F, -v er="$er" '
        function back(v, unit) { return unit ~ /\(mV\)/ ? er - v : unit ~ /\(µA\/cm²/ ? -v : v }
        function near(x, y) { d = x - y; d = d < 0 ? -d : d; s = (x < 0 ? -x : x) + 1; return d <= 1e-9 * s }
        FNR == 1 { if (FILENAME != ARGV[1]) n = split($0, h, ","); next }
        FILENAME == ARGV[1] { for (i = 1; i <= NF; ++i) old[FNR, i] = $i; rows = FNR; next }
        { for (i = 1; i <= NF; ++i) {
            j = i; name = h[i]
            if (name ~ / min \(µA/) { sub(/ min /, " max ", name); for (k = 1; k <= n; ++k) if (h[k] == name) j = k }
            else if (name ~ / max \(µA/) { sub(/ max /, " min ", name); for (k = 1; k <= n; ++k) if (h[k] == name) j = k }
            if ($i == "" && old[FNR, j] == "") continue
            if (!near(back($i, h[i]), old[FNR, j] + 0)) { print "row " FNR - 1 ", " h[i] ": " $i " against " old[FNR, j]; bad = 1 }
          } }
        END { if (FNR != rows) { print "rows differ"; bad = 1 } exit bad }' "$a.csv" "$b.csv" >"$tmp/twin.txt" ||
        fail "$page: the twin's CSV is not the command's: $(head -n 3 "$tmp/twin.txt"): $twin"
      cmp -s <(head -n 1 "$a.csv") <(head -n 1 "$b.csv") || fail "$page: the twin's CSV header differs: $twin"
      # The summary figures "name = value unit", by their units.
      paste -d'|' <(grep ' = ' "$a.fig") <(grep ' = ' "$b.fig") | awk -F'|' -v er="$er" '
        { split($1, x, " = "); split($2, y, " = "); split(x[2], u, " "); split(y[2], w, " ")
          if (x[1] != y[1] || u[2] != w[2]) { print "names differ: " $0; bad = 1; next }
          if (u[1] == "none" || w[1] == "none") { if (u[1] != w[1]) { print $0; bad = 1 } next }
          # A slope is a width on the potential axis: the same in both conventions.
          v = w[2] == "mV" && x[1] != "slope" ? er - w[1] : w[2] == "µA/cm²" ? -w[1] : w[1]; d = v - u[1]; d = d < 0 ? -d : d
          if (d > 1e-9 * ((u[1] < 0 ? -u[1] : u[1]) + 1)) { print $0; bad = 1 } }
        END { exit bad }' >"$tmp/twin.txt" || fail "$page: the twin's figures are not the command's: $(head -n 3 "$tmp/twin.txt")"
      [ "$(grep -c ' = ' "$a.fig")" -eq "$(grep -c ' = ' "$b.fig")" ] || fail "$page: the twin prints other figures: $twin"
    else
      (cd "$root" && bash -c "$line --out '$a.dat'" >/dev/null 2>&1 && bash -c "$twin --out '$b.dat'" >/dev/null 2>&1) ||
        { fail "$page: $twin failed"; continue; }
      paste <(tr -d '\r\032' <"$a.dat") <(tr -d '\r\032' <"$b.dat") | awk -F'\t' -v er="$er" '
        function off(x, y) { d = x - y; return d < 0 ? -d : d }
        { for (i = 1; i <= 8; ++i) if (i != 2 && i != 8 && $i != $(i + 8)) { print NR ": column " i; bad = 1 }
          if (off($2, er - $10) > 0.0101 || off($8, -$16) > 0.0101) { print NR ": " $2 " " $10 " " $8 " " $16; bad = 1 } }
        END { exit bad }' >"$tmp/twin.txt" || fail "$page: the twin's table is not the command's: $(head -n 3 "$tmp/twin.txt"): $twin"
      [ "$(tr -cd '\n' <"$a.dat" | wc -c)" -eq "$(tr -cd '\n' <"$b.dat" | wc -c)" ] || fail "$page: the twin's table has other lines: $twin"
      if [[ $line == *" --measures"* ]]; then
        # The spike table: the threshold, peak and AHP (mV) as E = Er - V,
        # every other field (the amplitude and max rise are magnitudes) the
        # same text.
        (cd "$root" && bash -c "$line --csv '$a.csv'" >/dev/null 2>&1 && bash -c "$twin --csv '$b.csv'" >/dev/null 2>&1) ||
          { fail "$page: $twin --csv failed"; continue; }
        awk -F, -v er="$er" '
          FNR == 1 { if (FILENAME == ARGV[1]) { n = split($0, h, ","); head = $0 } else if ($0 != head) { print "the headings differ"; bad = 1 } next }
          FILENAME == ARGV[1] { old[FNR] = $0; rows = FNR; next }
          { split(old[FNR], o, ",")
            for (i = 1; i <= n; ++i) {
              if (h[i] ~ / \(mV\)$/ && h[i] !~ /^amplitude/ && $i != "" && o[i] != "") {
                d = er - $i - o[i]; d = d < 0 ? -d : d
                if (d <= 1e-9 * ((o[i] < 0 ? -o[i] : o[i]) + 1)) continue
              } else if ($i == o[i]) continue
              print "spike " FNR - 1 ", " h[i] ": " $i " against " o[i]; bad = 1 } }
          END { if (FNR != rows) { print "other spikes"; bad = 1 } exit bad }' "$a.csv" "$b.csv" >"$tmp/twin.txt" ||
          fail "$page: the twin's spike table is not the command's: $(head -n 3 "$tmp/twin.txt"): $twin"
      fi
    fi
  done

  # 2. The checks of the page's numbers.
  rest=$text
  declare -A checked=() scanned=()
  while IFS='|' read -r cpage n phrase which q tol; do
    [ "$cpage" = "$page" ] || continue
    grep -qF -- "$phrase" <<<"$text" || { fail "$page: the checked phrase '$phrase' is not on the page"; continue; }
    [ "$n" -ge 1 ] && [ "$n" -le "${#lines[@]}" ] || { fail "$page: '$phrase' names command $n of ${#lines[@]}"; continue; }
    if [[ $which == =* ]]; then
      stated=${which#=}
    else
      stated=$(numbers "$phrase" | sed -n "${which}p")
      checked["$phrase|$which"]=1
    fi
    value=$(quantity "$page" "$n" "$q")
    within "$stated" "$value" "$tol" ||
      fail "$page: '$phrase' says $stated, the run of command $n shows $q = $value"
    rest=${rest//"$phrase"/ }
  done <<<"$checks"
  # Every number of a checked phrase has its check.
  while IFS='|' read -r cpage n phrase which q tol; do
    [ "$cpage" = "$page" ] && [[ $which != =* ]] && [ -z "${scanned["$phrase"]:-}" ] || continue
    scanned["$phrase"]=1
    grep -qF -- "$phrase" <<<"$text" || continue
    i=0
    while read -r v; do
      i=$((i + 1))
      [ -n "${checked["$phrase|$i"]:-}" ] || input_value "$v" || fail "$page: the number $v in '$phrase' has no check"
    done < <(numbers "$phrase")
  done <<<"$checks"
  # Every other number of the page's text is a value of its commands.
  while read -r v; do
    input_value "$v" || fail "$page: the number $v has no check and is no value of the page's commands"
  done < <(numbers "$rest")
  unset checked scanned
done
[ "$count" -ge 8 ] || fail "only $count lesson commands found"

# The protocol files: each holds the run of a page's command with its settings file.
protocols=0
for toml in "$src"/lessons/*.toml; do
  name=$(basename "$toml")
  protocols=$((protocols + 1))
  line=$(sed -nE 's/^#   (build\/hhcalc --batch .*)$/\1/p' "$toml" | head -n 1)
  [ -n "$line" ] || { fail "$name: no command in its comments"; continue; }
  [[ $line == *"--settings lessons/${name%.toml}.hxl"* ]] || fail "$name: its command does not use ${name%.toml}.hxl: $line"
  cat "$src"/lessons/*.md | awk '/^```/ { code = !code; next } code' | grep -qF -- "$line --png " ||
    fail "$name: its command is on no page: $line"
  (cd "$root" && bash -c "$line --out '$tmp/settings-run.dat'" 2>/dev/null) || { fail "$name: $line failed"; continue; }
  (cd "$root" && build/hhcalc --batch --protocol "lessons/$name" --out "$tmp/protocol-run.dat" 2>"$tmp/err.txt") ||
    { fail "$name: --protocol refused: $(cat "$tmp/err.txt")"; continue; }
  cmp -s "$tmp/settings-run.dat" "$tmp/protocol-run.dat" || fail "$name: its run differs from $line"
done
[ "$protocols" -ge 12 ] || fail "only $protocols lesson protocol files found"
command -v convert >/dev/null || echo "convert not installed: the pictures were not probed for yellow pixels"
finish "all $count lesson commands of $pages pages and $protocols protocol files passed"
